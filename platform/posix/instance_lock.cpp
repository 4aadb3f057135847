// instance_lock.cpp - the per-user instance lock as flock on a file in the runtime directory.
#include "platform/instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

namespace {
std::string runtime_lock_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] == '\0') return std::string();
  return std::string(runtime) + "/Tavos.lock";
}

std::string shared_lock_path() { return "/tmp/Tavos-" + std::to_string(::getuid()) + ".lock"; }

// Opens the lock file at `path`, creating it. O_NOFOLLOW: in a shared /tmp, a link planted under our
// name must not redirect the lock; a file that another user made there is refused as well, or that
// user could hold it and keep us from ever starting.
UniqueFd open_lock_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) return UniqueFd();
  return fd;
}

int read_port(int fd) {
  char buf[16] = {};
  ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return -1;
  char* end = nullptr;
  long port = std::strtol(buf, &end, 10);
  if (end == buf || port <= 0 || port > 65535) return -1;
  return static_cast<int>(port);
}
}  // namespace

InstanceLock InstanceLock::acquire() {
  // A runtime directory that is missing or not writable must not leave the program unguarded.
  std::string path = runtime_lock_path();
  UniqueFd fd;
  if (!path.empty()) fd = open_lock_file(path);
  if (!fd.valid()) {
    path = shared_lock_path();
    fd = open_lock_file(path);
  }
  if (!fd.valid()) return InstanceLock(State::unavailable, std::move(path), UniqueFd(), -1);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      int port = read_port(fd.get());
      return InstanceLock(State::held_elsewhere, std::move(path), UniqueFd(), port);
    }
    return InstanceLock(State::unavailable, std::move(path), UniqueFd(), -1);
  }
  return InstanceLock(State::acquired, std::move(path), std::move(fd), -1);
}

bool InstanceLock::write_port(int port) {
  if (state_ != State::acquired) return false;
  char buf[16];
  int len = std::snprintf(buf, sizeof buf, "%d\n", port);
  if (::ftruncate(fd_.get(), 0) != 0) return false;
  return ::pwrite(fd_.get(), buf, static_cast<std::size_t>(len), 0) == len;
}

}  // namespace platform
