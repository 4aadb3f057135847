// dir_watch.cpp - DirWatch over inotify.
#include "platform/dir_watch.h"

#include <errno.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include "platform/unique_fd.h"

namespace platform {

namespace {

// Names, contents, sizes and write times of the directory's entries, and the directory itself
// going away.
constexpr std::uint32_t WATCH_MASK = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                     IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Room for many events; one event with the longest name needs sizeof(inotify_event) + NAME_MAX + 1.
constexpr std::size_t EVENT_BUFFER_SIZE = 8192;

enum class Drain { SOME, NONE, FAILED };

// Reads every event already queued on the non-blocking descriptor.
Drain drain_events(int fd) {
  alignas(inotify_event) char buf[EVENT_BUFFER_SIZE];
  Drain result = Drain::NONE;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      result = Drain::SOME;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return result;
    return Drain::FAILED;
  }
}

}  // namespace

DirWatch::DirWatch(const char* dir) {
  UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (fd.valid() && ::inotify_add_watch(fd.get(), dir, WATCH_MASK) >= 0) fd_ = std::move(fd);
}

bool DirWatch::wait_for_changes() {
  if (!is_open()) return false;
  const int fd = fd_.get();
  for (;;) {
    pollfd pfd{fd, POLLIN, 0};
    int ready = ::poll(&pfd, 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (pfd.revents & (POLLERR | POLLNVAL)) return false;
    switch (drain_events(fd)) {
      case Drain::SOME: return true;
      case Drain::FAILED: return false;
      case Drain::NONE: break;  // woken without an event: wait again
    }
  }
}

}  // namespace platform
