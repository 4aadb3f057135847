// path_aliases.h - maps request paths through the configured path aliases.
#pragma once

#include <cstddef>
#include <string_view>

#include "config/config_file.h"

namespace config {

inline constexpr std::size_t MAPPED_PATH_SIZE = 256;

// Writes `path` mapped through the alias table of `cfg` into `mapped_out`, NUL-terminated. Returns false, with
// `mapped_out` empty, when the result does not fit. `path` is read as a C string (up to a NUL byte, if it holds one).
// REQUIRES: `path` does not lie inside `mapped_out`.
bool map_alias_path(const Config& cfg, std::string_view path, char (&mapped_out)[MAPPED_PATH_SIZE]);
// As above; `aliased` tells whether any alias applied.
bool map_alias_path(const Config& cfg, std::string_view path, char (&mapped_out)[MAPPED_PATH_SIZE], bool& aliased);

}  // namespace config
