// file.cpp - files relative to a directory descriptor, and result pages written once.
#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace platform {

UniqueFd open_directory(const char* path) { return UniqueFd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

FilePtr open_file_at(int dir_fd, const char* path) {
  // O_NONBLOCK: opening a FIFO someone left in the data directory must not hang the caller.
  UniqueFd fd(::openat(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return FilePtr();
  std::FILE* file = ::fdopen(fd.get(), "rb");
  if (file == nullptr) return FilePtr();
  fd.release();
  return FilePtr(file);
}

WriteStatus write_new_file(const char* path, std::string_view bytes) {
  UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return errno == EEXIST ? WriteStatus::exists : WriteStatus::failed;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::unlink(path);
      return WriteStatus::failed;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return WriteStatus::written;
}

bool remove_file(const char* path) { return ::unlink(path) == 0; }

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace platform
