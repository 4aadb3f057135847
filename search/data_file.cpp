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

FilePtr open_data_file(std::string_view dir, std::string_view name, std::string_view suffix) {
  char path[DATA_PATH_SIZE];
  const std::size_t separator = dir.empty() ? 0 : 1;
  const std::size_t length = dir.size() + separator + name.size() + suffix.size();
  if (length >= sizeof path) return nullptr;
  char* end = path;
  end = append(end, dir);
  if (separator) *end++ = '/';
  end = append(end, name);
  end = append(end, suffix);
  *end = '\0';
  return FilePtr(std::fopen(path, "rb"));
}

}  // namespace search
