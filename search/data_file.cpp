// data_file.cpp - opens the dictionary's data files by their bare names and reads them byte by byte.
#include "search/data_file.h"

#include <cstring>

namespace search {

namespace {

// Copies `text` to `to` and returns the position after it. REQUIRES: the room has been checked.
char* append(char* to, std::string_view text) {
  if (!text.empty()) std::memcpy(to, text.data(), text.size());
  return to + text.size();
}

}  // namespace

FilePtr open_data_file(int dir_fd, std::string_view name, std::string_view suffix) {
  char path[DATA_PATH_SIZE];
  if (name.size() + suffix.size() >= sizeof path) return nullptr;
  char* end = append(path, name);
  end = append(end, suffix);
  *end = '\0';
  return platform::open_file_at(dir_fd, path);
}

}  // namespace search
