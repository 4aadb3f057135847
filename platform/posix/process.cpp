// process.cpp - the program's own path, the temporary directory and the heap's arenas on POSIX.
#include "platform/process.h"
#include <malloc.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace platform {

namespace {

// /proc/self/exe names the running program. Once the file is deleted the link reads the old path
// followed by " (deleted)", so the path is read once, on the first call, and kept.
std::string read_self_link() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // A result that fills the buffer may have been cut.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return std::string();
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::string env_value(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string self_executable_path() {
  static const std::string path = read_self_link();
  return path;
}

std::string temp_dir() {
  for (const char* name : {"TEMP", "TMPDIR"}) {
    std::string value = env_value(name);
    if (!value.empty()) return value;
  }
  return "/tmp";
}

std::string absolute_path(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  std::string base(cwd);
  if (path == ".") return base;
  return base == "/" ? "/" + path : base + "/" + path;
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

void share_heap_arenas() {
  // Two arenas keep the connection threads from queueing on one lock; the number is the measured
  // sweet spot for resident memory under 128 searching connections.
  ::mallopt(M_ARENA_MAX, 2);
}

}  // namespace platform
