// process.cpp - ending the process, its own path and the temporary directory on POSIX.
#include "platform/process.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

std::atomic<void (*)()> before_exit_hook{nullptr};

// /proc/self/exe names the running program. Once the file is deleted the link reads the old path
// followed by " (deleted)", so the path is read once, on the first call, and kept.
std::string read_self_link() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // A result that fills the buffer may have been cut.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return std::string();
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string env_value(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

void end_process(int status) {
  // The first caller runs the hook and ends the process; a second one waits here until it has.
  static std::mutex ending;
  ending.lock();
  if (void (*hook)() = before_exit_hook.load()) hook();
  ::_exit(status);
}

void set_before_exit(void (*hook)()) { before_exit_hook.store(hook); }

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

}  // namespace platform
