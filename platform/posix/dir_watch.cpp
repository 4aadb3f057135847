// dir_watch.cpp - DirWatch over inotify.
#include "platform/dir_watch.h"

#include <errno.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <utility>

#include "platform/unique_fd.h"

namespace platform {

namespace {

// Names, contents, sizes and write times of the directory's entries, and the directory itself
// going away.
constexpr std::uint32_t WATCH_MASK = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                     IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// In the directory above: the entry of the data directory's name coming and going. This is what
// tells of a directory removed while the program holds it open (it is its working directory, or the
// base of its reads): the directory's own IN_DELETE_SELF comes only once the last user closes it.
constexpr std::uint32_t PARENT_MASK = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

// Room for many events; one event with the longest name needs sizeof(inotify_event) + NAME_MAX + 1.
constexpr std::size_t EVENT_BUFFER_SIZE = 8192;

// The directory above `path` and the last name on it, trailing slashes dropped; false when there is
// none that a rename could replace ("/", ".", "..").
bool split_path(const std::string& path, std::string& parent, std::string& name) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.rfind('/');
  name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  parent = slash == std::string::npos ? "." : slash == 0 ? "/" : trimmed.substr(0, slash);
  return true;
}

}  // namespace

DirWatch::DirWatch(int dir_fd, const std::string& path) {
  struct stat st {};
  if (::fstat(dir_fd, &st) != 0) return;
  device_ = static_cast<std::uint64_t>(st.st_dev);
  inode_ = static_cast<std::uint64_t>(st.st_ino);
  UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd.valid()) return;
  // Through the descriptor, so that the watch is on the directory served even when `path` has
  // meanwhile come to name another.
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", dir_fd);
  dir_wd_ = ::inotify_add_watch(fd.get(), self, WATCH_MASK);
  if (dir_wd_ < 0) dir_wd_ = ::inotify_add_watch(fd.get(), path.c_str(), WATCH_MASK);  // no /proc
  if (dir_wd_ < 0) return;
  std::string parent;
  if (split_path(path, parent, name_)) parent_wd_ = ::inotify_add_watch(fd.get(), parent.c_str(), PARENT_MASK);
  fd_ = std::move(fd);
}

bool DirWatch::is_ours(int wd, const char* name) const {
  if (wd == dir_wd_) return true;
  return wd == parent_wd_ && name != nullptr && name_ == name;
}

// Reads every event already queued on the non-blocking descriptor; those of other names in the
// directory above do not count.
DirWatch::Drain DirWatch::drain_events() {
  alignas(inotify_event) char buf[EVENT_BUFFER_SIZE];
  Drain result = Drain::NONE;
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return result;
    if (n <= 0) return Drain::FAILED;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
      const char* name = event->len > 0 ? event->name : nullptr;
      if ((event->mask & IN_Q_OVERFLOW) != 0 || is_ours(event->wd, name)) result = Drain::SOME;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

bool DirWatch::wait_for_changes() {
  if (!is_open()) return false;
  for (;;) {
    pollfd pfd{fd_.get(), POLLIN, 0};
    int ready = ::poll(&pfd, 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (pfd.revents & (POLLERR | POLLNVAL)) return false;
    switch (drain_events()) {
      case Drain::SOME: return true;
      case Drain::FAILED: return false;
      case Drain::NONE: break;  // woken without an event of ours: wait again
    }
  }
}

bool DirWatch::is_at(const std::string& path) const {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && static_cast<std::uint64_t>(st.st_dev) == device_ &&
         static_cast<std::uint64_t>(st.st_ino) == inode_;
}

}  // namespace platform
