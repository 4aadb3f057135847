// data_file.cpp - the data files of a search, by their bare names: the index and the article files.
#include "search/data_file.h"

#include <cstring>

namespace search {

std::shared_ptr<const platform::MappedFile> open_data_file(platform::FileCache& files, std::string_view name,
                                                           std::string_view suffix) {
  char path[DATA_PATH_SIZE];
  if (name.size() + suffix.size() >= sizeof path) return nullptr;
  if (!name.empty()) std::memcpy(path, name.data(), name.size());
  if (!suffix.empty()) std::memcpy(path + name.size(), suffix.data(), suffix.size());
  path[name.size() + suffix.size()] = '\0';
  std::shared_ptr<const platform::MappedFile> file;
  if (files.get(path, DATA_FILE_MAX_SIZE, file) != platform::MappedFile::Status::ok) return nullptr;
  return file;
}

}  // namespace search
