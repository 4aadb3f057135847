// file.h - files: opened relative to the data directory, read whole, replaced whole, created once; directory listings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

enum class CreateStatus { created, exists, failed };
// Creates the file `path` with mode 0600 for reading and writing, never through an existing file or
// symbolic link. Invalid, with `status` saying why, when it cannot.
UniqueFd create_new_file(const char* path, CreateStatus& status);

// Writes all of `bytes` to `fd`. False when it cannot (errno tells): a full disk, a file size limit.
bool write_all(int fd, std::string_view bytes);

// Reads up to `size` bytes at `offset` of the file `fd` into `buf`: the count, 0 at the end of the
// file, -1 on an error.
long read_at(int fd, char* buf, std::size_t size, std::uint64_t offset);

bool remove_file(const char* path);

// Reads the whole file at `path` into `out`. False when it cannot be opened or read (errno tells).
bool read_file(const std::string& path, std::string& out);

// Writes `bytes` to `path` through a temporary file beside it (synced, then renamed into place), so
// that a reader sees the old file or the new one, never a part. The new file gets the mode any file
// the user creates gets. False, with `error` set, when it cannot.
bool replace_file(const std::string& path, std::string_view bytes, std::string& error);

// True when something exists at `path` (whether or not it may be read).
bool path_exists(const std::string& path);

// An entry of a directory, as a clean-up looks at it.
struct DirEntry {
  std::string name;
  bool own_regular_file = false;  // a regular file (not a symbolic link) of this process's user
  std::int64_t age_seconds = 0;   // since its last change of content; negative when that lies ahead
};

// The entries of the directory `dir`, without "." and "..". False when it cannot be read.
bool list_directory(const char* dir, std::vector<DirEntry>& out);

}  // namespace platform
