// file.cpp - whole-file reads and exclusive file creation.
#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace platform {

namespace {
// Reads `size` bytes from `fd` at offset 0. A file that changes size meanwhile gives what was there.
ReadStatus read_fd(int fd, std::size_t max_size, FileBytes& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return ReadStatus::not_found;
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) >= max_size) {
    return ReadStatus::too_large;
  }
  auto size = static_cast<std::size_t>(st.st_size);
  out.data.reset();
  out.size = 0;
  if (size == 0) return ReadStatus::ok;
  HeapBlock block(static_cast<char*>(std::malloc(size)));
  if (!block) return ReadStatus::no_memory;
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, block.get() + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.data = std::move(block);
  out.size = done;
  return ReadStatus::ok;
}
}  // namespace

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

ReadStatus read_regular_file(int dir_fd, const char* path, std::size_t max_size, FileBytes& out) {
  UniqueFd fd(::openat(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return ReadStatus::not_found;
  return read_fd(fd.get(), max_size, out);
}

ReadStatus read_whole_stream(std::FILE* file, std::size_t max_size, FileBytes& out) {
  if (std::fflush(file) != 0) return ReadStatus::not_found;
  return read_fd(::fileno(file), max_size, out);
}

FilePtr create_exclusive(const std::string& path, bool& exists) {
  exists = false;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    exists = (errno == EEXIST);
    return FilePtr();
  }
  std::FILE* file = ::fdopen(fd, "w+");
  if (file == nullptr) {
    ::close(fd);
    ::unlink(path.c_str());
    return FilePtr();
  }
  return FilePtr(file);
}

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace platform
