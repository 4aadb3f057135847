// socket.cpp - POSIX sockets for the listener and the connections.
#include "platform/socket.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace platform {

void close_fd(int fd) noexcept { ::close(fd); }

UniqueFd listen_tcp(int port) {
  if (port < 0 || port > 65535) return UniqueFd();
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!fd.valid()) return fd;
  int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return UniqueFd();
  // The kernel caps the backlog at somaxconn; asking for the most keeps bursts from being refused.
  if (::listen(fd.get(), INT_MAX) != 0) return UniqueFd();
  return fd;
}

Accepted accept_connection(int listen_fd) {
  int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) return {AcceptStatus::accepted, UniqueFd(fd)};
  switch (errno) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case ETIMEDOUT:
      return {AcceptStatus::retry, UniqueFd()};
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM: {
      // Out of resources for a moment: give the connections that end a chance to free them.
      timespec pause{0, 10 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
      return {AcceptStatus::retry, UniqueFd()};
    }
    default:
      return {AcceptStatus::fatal, UniqueFd()};
  }
}

void prepare_connection(int fd, int idle_seconds) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  timeval idle{idle_seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &idle, sizeof idle);
}

long receive_some(int fd, char* buf, std::size_t size) {
  for (;;) {
    ssize_t n = ::recv(fd, buf, size, 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

bool send_all(int fd, std::span<const std::string_view> pieces) {
  constexpr std::size_t MAX_PIECES = 8;
  iovec iov[MAX_PIECES];
  std::size_t count = 0;
  for (std::string_view piece : pieces) {
    if (piece.empty()) continue;
    if (count == MAX_PIECES) return false;
    iov[count].iov_base = const_cast<char*>(piece.data());
    iov[count].iov_len = piece.size();
    ++count;
  }
  iovec* next = iov;
  while (count > 0) {
    msghdr msg{};
    msg.msg_iov = next;
    msg.msg_iovlen = count;
    ssize_t sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto left = static_cast<std::size_t>(sent);
    while (count > 0 && left >= next->iov_len) {
      left -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + left;
      next->iov_len -= left;
    }
  }
  return true;
}

bool send_header_and_file(int fd, std::string_view header, int file_fd, std::size_t size) {
  // MSG_MORE holds the header back until the file's first bytes join it in one segment.
  while (!header.empty()) {
    ssize_t sent = ::send(fd, header.data(), header.size(), MSG_NOSIGNAL | MSG_MORE);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    header.remove_prefix(static_cast<std::size_t>(sent));
  }
  off_t offset = 0;
  while (static_cast<std::size_t>(offset) < size) {
    ssize_t sent = ::sendfile(fd, file_fd, &offset, size - static_cast<std::size_t>(offset));
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;  // the peer has gone, or the file is shorter than it was
  }
  return true;
}

void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace platform
