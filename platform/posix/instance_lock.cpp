// instance_lock.cpp - the instance lock of a user and a data directory as flock on a file in the
// runtime directory.
#include "platform/instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace platform {

namespace {
// The part of the lock's name that tells the data directory: its device and inode, in hex.
std::string directory_key(int data_dir_fd) {
  struct stat st {};
  if (::fstat(data_dir_fd, &st) != 0) return std::string();
  char key[48];
  std::snprintf(key, sizeof key, "%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return key;
}

std::string runtime_lock_path(const std::string& key) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] == '\0') return std::string();
  return std::string(runtime) + "/Tavos-" + key + ".lock";
}

std::string shared_lock_path(const std::string& key) {
  return "/tmp/Tavos-" + std::to_string(::getuid()) + "-" + key + ".lock";
}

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

// What the running copy wrote: "PORT\nHOST\n". The host goes into the URL that is opened: one of
// other bytes than those of "localhost" or an address (IPv6 in brackets) is dropped.
void read_address(int fd, int& port, std::string& host) {
  char buf[128] = {};
  ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return;
  char* end = nullptr;
  long number = std::strtol(buf, &end, 10);
  if (end == buf || number <= 0 || number > 65535) return;
  port = static_cast<int>(number);
  if (*end != '\n') return;
  std::string_view rest(end + 1);
  std::size_t line_end = rest.find('\n');
  if (line_end == std::string_view::npos) return;
  rest = rest.substr(0, line_end);
  if (rest.find_first_not_of("localhost0123456789abcdefABCDEF.:[]") != std::string_view::npos) return;
  host = rest;
}
}  // namespace

std::string InstanceLock::shared_path(int data_dir_fd) {
  const std::string key = directory_key(data_dir_fd);
  return key.empty() ? std::string() : shared_lock_path(key);
}

InstanceLock InstanceLock::acquire(int data_dir_fd) {
  const std::string key = directory_key(data_dir_fd);
  if (key.empty()) return InstanceLock(State::unavailable, std::string(), UniqueFd());
  // A runtime directory that is missing or not writable must not leave the program unguarded.
  std::string path = runtime_lock_path(key);
  UniqueFd fd;
  if (!path.empty()) fd = open_lock_file(path);
  if (!fd.valid()) {
    path = shared_lock_path(key);
    fd = open_lock_file(path);
  }
  if (!fd.valid()) return InstanceLock(State::unavailable, std::move(path), UniqueFd());
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      InstanceLock elsewhere(State::held_elsewhere, std::move(path), UniqueFd());
      read_address(fd.get(), elsewhere.running_port_, elsewhere.running_host_);
      return elsewhere;
    }
    return InstanceLock(State::unavailable, std::move(path), UniqueFd());
  }
  return InstanceLock(State::acquired, std::move(path), std::move(fd));
}

bool InstanceLock::write_address(int port, std::string_view host) {
  if (state_ != State::acquired) return false;
  const std::string text = std::to_string(port) + "\n" + std::string(host) + "\n";
  if (::ftruncate(fd_.get(), 0) != 0) return false;
  return ::pwrite(fd_.get(), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

}  // namespace platform
