// data_file.h - opens the dictionary's data files by their bare names and reads them byte by byte.
#pragma once

#include <cstdio>
#include <string_view>

#include "platform/file.h"

namespace search {

using platform::FilePtr;

// Room for a data file's path: the data directory, "/", the name and its suffix.
inline constexpr std::size_t DATA_PATH_SIZE = 4096;

// Opens the file `name` followed by `suffix` in `dir` (the working directory when `dir` is empty) for
// reading, untranslated. Null when it cannot be opened or its path does not fit DATA_PATH_SIZE.
FilePtr open_data_file(std::string_view dir, std::string_view name, std::string_view suffix);

// The next byte of `file`, or EOF. A data stream belongs to the one search that opened it, so the
// stream's own lock is not needed on this, the innermost loop of every search.
inline int read_byte(std::FILE* file) { return getc_unlocked(file); }

}  // namespace search
