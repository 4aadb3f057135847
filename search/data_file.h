// data_file.h - opens the dictionary's data files by their bare names and reads them byte by byte.
#pragma once

#include <cstdio>
#include <string_view>

#include "platform/file.h"

namespace search {

using platform::FilePtr;

// Room for a data file's name and suffix and the terminator.
inline constexpr std::size_t DATA_PATH_SIZE = 256;

// Opens the file `name` followed by `suffix` in the data directory `dir_fd` for reading, untranslated.
// Null when it cannot be opened or its name does not fit DATA_PATH_SIZE.
FilePtr open_data_file(int dir_fd, std::string_view name, std::string_view suffix);

// The next byte of `file`, or EOF. A data stream belongs to the one search that opened it, so the
// stream's own lock is not needed on this, the innermost loop of every search.
inline int read_byte(std::FILE* file) { return getc_unlocked(file); }

}  // namespace search
