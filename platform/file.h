// file.h - files: opened relative to the data directory, read whole, replaced whole, written once.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace platform {

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens the directory at `path` for use as the base of the *_at calls; invalid when it cannot.
UniqueFd open_directory(const char* path);

// Opens `path` for reading, untranslated ("rb"): relative to the directory `dir_fd`, or as it is when
// absolute. Never blocks on a FIFO. Null when it cannot be opened.
FilePtr open_file_at(int dir_fd, const char* path);

// What a bounded read of a data file found. Only a regular file is read: a device such as /dev/zero
// would never end, a FIFO could block.
enum class ReadStatus { read, absent, not_regular, cut, failed };

// Reads the regular file `path` (relative to `dir_fd`, or absolute) into `out`, at most `limit`
// bytes: cut when it holds more, `out` then holding the first `limit`. failed leaves errno telling why.
ReadStatus read_regular_file_at(int dir_fd, const char* path, std::size_t limit, std::string& out);

// Whether the regular file `path` (relative to `dir_fd`) can be opened for reading, without reading
// it: read when it can; failed leaves errno telling why not.
ReadStatus probe_regular_file_at(int dir_fd, const char* path);

// 0 when a new file can be created and written in the directory `dir` (it is removed again), else
// the errno of the failure.
int probe_writable_dir(const std::string& dir);

enum class WriteStatus { written, exists, failed };
// Creates the file `path` with mode 0600 (never through an existing file or symbolic link) and
// writes `bytes` to it.
WriteStatus write_new_file(const char* path, std::string_view bytes);

bool remove_file(const char* path);

// Reads the whole file at `path` into `out`. False when it cannot be opened or read (errno tells).
bool read_file(const std::string& path, std::string& out);

// Writes `bytes` to `path` through a temporary file beside it (synced, then renamed into place), so
// that a reader sees the old file or the new one, never a part. The new file gets the mode any file
// the user creates gets. False, with `error` set, when it cannot.
bool replace_file(const std::string& path, std::string_view bytes, std::string& error);

// True when something exists at `path` (whether or not it may be read).
bool path_exists(const std::string& path);

}  // namespace platform
