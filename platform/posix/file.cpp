// file.cpp - files relative to a directory descriptor, files created once, directory listings.
#include "platform/file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/unique_fd.h"

namespace platform {

namespace {
// Creates a new file next to `path` under a name no one else uses; invalid when it cannot.
UniqueFd create_temporary(const std::string& dir, const std::string& name, std::string& temp) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = dir + "/." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    // Mode 0666 lets the process's umask decide, as for any file the user creates.
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.valid() || errno != EEXIST) return fd;
  }
  return UniqueFd();
}
// Opens `path` relative to `dir_fd` into `out` when it is a regular file.
ReadStatus open_regular_at(int dir_fd, const char* path, UniqueFd& out) {
  // O_NONBLOCK: opening a FIFO must not hang the caller; it is turned away below.
  UniqueFd fd(::openat(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return errno == ENOENT || errno == ENOTDIR ? ReadStatus::absent : ReadStatus::failed;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return ReadStatus::failed;
  if (!S_ISREG(st.st_mode)) return ReadStatus::not_regular;
  out = std::move(fd);
  return ReadStatus::read;
}
}  // namespace

ReadStatus read_regular_file_at(int dir_fd, const char* path, std::size_t limit, std::string& out) {
  out.clear();
  UniqueFd fd;
  if (ReadStatus status = open_regular_at(dir_fd, path, fd); status != ReadStatus::read) return status;
  // One byte past the limit tells a file that holds more; the size the file claims is not trusted
  // (files under /proc claim 0, a file may grow while it is read).
  out.resize(limit + 1);
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.clear();
      return ReadStatus::failed;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got < limit ? got : limit);
  return got > limit ? ReadStatus::cut : ReadStatus::read;
}

ReadStatus probe_regular_file_at(int dir_fd, const char* path) {
  UniqueFd fd;
  return open_regular_at(dir_fd, path, fd);
}

int probe_writable_dir(const std::string& dir) {
  // A name left by an earlier process of the same number is skipped, not taken for a failure.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::string probe = dir + "/.tavos-probe-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    errno = 0;
    CreateStatus status = CreateStatus::failed;
    UniqueFd fd = create_new_file(probe.c_str(), status);
    if (status == CreateStatus::exists) continue;
    if (!fd.valid()) return errno != 0 ? errno : EIO;
    const bool written = write_all(fd.get(), "probe");
    const int error = errno != 0 ? errno : EIO;
    remove_file(probe.c_str());
    return written ? 0 : error;
  }
  return EEXIST;
}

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

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

long read_at(int fd, char* buf, std::size_t size, std::uint64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buf, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<long>(n);
  }
}

UniqueFd create_new_file(const char* path, CreateStatus& status) {
  UniqueFd fd(::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.valid()) {
    status = CreateStatus::created;
  } else {
    status = errno == EEXIST ? CreateStatus::exists : CreateStatus::failed;
  }
  return fd;
}

bool remove_file(const char* path) { return ::unlink(path) == 0; }

bool read_file(const std::string& path, std::string& out) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return false;
  out.clear();
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

bool replace_file(const std::string& path, std::string_view bytes, std::string& error) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp;
  UniqueFd fd = create_temporary(dir, name, temp);
  if (!fd.valid()) {
    error = "cannot create a temporary file in " + dir + ": " + std::strerror(errno);
    return false;
  }
  if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
    error = "cannot write " + temp + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  fd.reset();
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot rename " + temp + " to " + path + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

namespace {
struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
}  // namespace

bool list_directory(const char* dir, std::vector<DirEntry>& out) {
  out.clear();
  std::unique_ptr<DIR, DirCloser> stream(::opendir(dir));
  if (!stream) return false;
  const std::time_t now = std::time(nullptr);
  const uid_t user = ::geteuid();
  while (const dirent* entry = ::readdir(stream.get())) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    DirEntry found;
    found.name = name;
    struct stat st {};
    if (::fstatat(::dirfd(stream.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      found.own_regular_file = S_ISREG(st.st_mode) && st.st_uid == user;
      found.age_seconds = static_cast<std::int64_t>(now) - static_cast<std::int64_t>(st.st_mtime);
    }
    out.push_back(std::move(found));
  }
  return true;
}

}  // namespace platform
