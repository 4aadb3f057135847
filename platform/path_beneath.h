// path_beneath.h - opens a file by a path below a directory and tells whether, its symbolic links
// followed, it still lies below that directory; needs no /proc.
#pragma once

#include <cstdint>

#include "platform/unique_fd.h"

namespace platform {

struct OpenedFile {
  UniqueFd fd;          // invalid when the path cannot be opened
  bool inside = false;  // the file lies below the directory it was opened from
};

// Opens `path` (relative to `dir_fd`, or absolute) with the open(2) `flags`, following symbolic links
// as open(2) does. Where the kernel can resolve a path without leaving a directory, that is the check;
// where it cannot (an older kernel, a filter that refuses the call, an absolute link that leads back
// inside), the file's own directory is walked up to the root.
OpenedFile open_below(int dir_fd, const char* path, int flags);

// The walk alone: whether the file that `path` names from `dir_fd` (links followed) is the file with
// `device` and `inode`, and lies below `dir_fd`. Uses two descriptors at a time, for a moment each.
bool lies_below(int dir_fd, const char* path, std::uint64_t device, std::uint64_t inode);

}  // namespace platform
