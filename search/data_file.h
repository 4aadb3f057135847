// data_file.h - the data files of a search, by their bare names: the index and the article files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/file_cache.h"

namespace search {

// Offsets into data files are signed 32-bit: a larger file cannot be referenced whole.
inline constexpr std::size_t DATA_FILE_MAX_SIZE = INT32_MAX;

// Room for a data file's name and suffix and the terminator.
inline constexpr std::size_t DATA_PATH_SIZE = 256;

// The bytes of the data file `name` followed by `suffix`, as they are now. Null when it cannot be read
// or its name does not fit DATA_PATH_SIZE.
std::shared_ptr<const platform::MappedFile> open_data_file(platform::FileCache& files, std::string_view name,
                                                           std::string_view suffix);

}  // namespace search
