// file.h - whole-file reads into one heap block, and the exclusive creation of result pages.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

struct FreeDeleter {
  void operator()(char* p) const noexcept { std::free(p); }
};
using HeapBlock = std::unique_ptr<char, FreeDeleter>;

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The bytes of one file, in one heap block (null for an empty file).
struct FileBytes {
  HeapBlock data;
  std::size_t size = 0;
};

enum class ReadStatus { ok, not_found, too_large, no_memory };

// Opens the directory at `path` for use as the base of the *_at calls; invalid when it cannot.
UniqueFd open_directory(const char* path);

// Opens `path` for reading, untranslated ("rb"): relative to the directory `dir_fd`, or as it is when
// absolute. Never blocks on a FIFO. Null when it cannot be opened.
FilePtr open_file_at(int dir_fd, const char* path);

// Reads the regular file at `path` (relative to `dir_fd`, or absolute) whole. Directories and other
// non-regular files are not_found; files of `max_size` bytes or more are too_large.
ReadStatus read_regular_file(int dir_fd, const char* path, std::size_t max_size, FileBytes& out);

// Reads the whole of an open stream from its start (after flushing what was written to it).
ReadStatus read_whole_stream(std::FILE* file, std::size_t max_size, FileBytes& out);

// Creates a new file for reading and writing, mode 0600: never through an existing file or symbolic
// link. Null when the name exists or the file cannot be created; `exists` tells the first case.
FilePtr create_exclusive(const std::string& path, bool& exists);

bool remove_file(const std::string& path);

// True when something exists at `path` (whether or not it may be read).
bool path_exists(const std::string& path);

}  // namespace platform
