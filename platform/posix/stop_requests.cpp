// stop_requests.cpp - the stop channel over a pipe and a signalfd, joined under one epoll descriptor.
#include "platform/stop_requests.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TAVOS_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVOS_LEAK_CHECK 1
#endif
#endif
#ifdef TAVOS_LEAK_CHECK
#include <sanitizer/lsan_interface.h>

// What the leak check passes over: blocks that the libraries under the tray's toolkit keep for the
// life of the process and never free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace platform {

namespace {
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

bool watch_readable(int epoll_fd, int fd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  return ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) == 0;
}
}  // namespace

StopRequests::StopRequests() {
  sigset_t set = stop_signals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A peer gone mid-send, and a write past the file size limit, fail the one call with an error
  // instead of ending the process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);

  signal_fd_.reset(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  request_read_.reset(pipe_fds[0]);
  request_write_.reset(pipe_fds[1]);
  UniqueFd epoll_fd(::epoll_create1(EPOLL_CLOEXEC));
  if (!signal_fd_.valid() || !epoll_fd.valid()) return;
  if (!watch_readable(epoll_fd.get(), signal_fd_.get()) || !watch_readable(epoll_fd.get(), request_read_.get())) return;
  wait_fd_ = std::move(epoll_fd);
}

void StopRequests::request(int status) const noexcept {
  const unsigned char byte = static_cast<unsigned char>(status);
  // A full pipe already holds a request, which is the one that counts.
  while (::write(request_write_.get(), &byte, 1) < 0 && errno == EINTR) {
  }
}

std::optional<int> StopRequests::take() const {
  unsigned char byte = 0;
  if (::read(request_read_.get(), &byte, 1) == 1) return byte;
  signalfd_siginfo info{};
  if (::read(signal_fd_.get(), &info, sizeof info) == sizeof info) return 0;
  return std::nullopt;
}

int StopRequests::wait() const {
  for (;;) {
    if (std::optional<int> status = take()) return *status;
    pollfd pfd{wait_fd_.get(), POLLIN, 0};
    if (::poll(&pfd, 1, -1) < 0 && errno != EINTR) return 1;  // nothing left to wait on
  }
}

void end_process(int status) {
#ifdef TAVOS_LEAK_CHECK
  // _exit skips the leak check that a return from main runs: it runs here, and a leak shows in the
  // status, with the leak checker's own code, whatever the status was meant to be.
  constexpr int LEAK_STATUS = 23;
  if (__lsan_do_recoverable_leak_check() != 0) status = LEAK_STATUS;
#endif
  ::_exit(status);
}

}  // namespace platform
