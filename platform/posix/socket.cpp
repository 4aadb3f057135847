// socket.cpp - POSIX sockets for the listener and the connections.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace platform {

namespace {
constexpr std::uint8_t V4_MAPPED_PREFIX[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

IpAddress from_v4(const in_addr& in) {
  IpAddress address;
  std::memcpy(address.bytes.data(), &in.s_addr, 4);
  return address;
}

IpAddress from_v6(const in6_addr& in) {
  // A v4-mapped peer (::ffff:a.b.c.d) came in through a dual-stack listener: it is that IPv4 peer.
  if (std::memcmp(in.s6_addr, V4_MAPPED_PREFIX, sizeof V4_MAPPED_PREFIX) == 0) {
    IpAddress address;
    std::memcpy(address.bytes.data(), in.s6_addr + 12, 4);
    return address;
  }
  IpAddress address;
  address.is_v6 = true;
  std::memcpy(address.bytes.data(), in.s6_addr, 16);
  return address;
}
}  // namespace

bool IpAddress::is_unspecified() const {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

bool IpAddress::is_localhost() const {
  IpAddress want;
  want.is_v6 = is_v6;
  if (is_v6) {
    want.bytes[15] = 1;
  } else {
    want.bytes[0] = 127;
    want.bytes[3] = 1;
  }
  return *this == want;
}

std::optional<IpAddress> parse_ip_address(std::string_view text) {
  // inet_pton wants a terminated string; no address is longer than an IPv6 one with an IPv4 tail.
  char buf[INET6_ADDRSTRLEN];
  if (text.empty() || text.size() >= sizeof buf) return std::nullopt;
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  in_addr v4{};
  if (::inet_pton(AF_INET, buf, &v4) == 1) return from_v4(v4);
  in6_addr v6{};
  if (::inet_pton(AF_INET6, buf, &v6) != 1) return std::nullopt;
  IpAddress address;
  address.is_v6 = true;
  std::memcpy(address.bytes.data(), v6.s6_addr, 16);
  return address;
}

std::string url_host(const IpAddress& address) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (::inet_ntop(address.is_v6 ? AF_INET6 : AF_INET, address.bytes.data(), buf, sizeof buf) == nullptr) return "";
  return address.is_v6 ? "[" + std::string(buf) + "]" : std::string(buf);
}

UniqueFd listen_tcp(const IpAddress& address, int port) {
  if (port < 0 || port > 65535) return UniqueFd();
  UniqueFd fd(::socket(address.is_v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!fd.valid()) return fd;
  int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage storage{};
  socklen_t size = 0;
  if (address.is_v6) {
    // :: means every interface of both families, whatever the system's default for new sockets.
    int v6_only = 0;
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &v6_only, sizeof v6_only);
    auto* addr = reinterpret_cast<sockaddr_in6*>(&storage);
    addr->sin6_family = AF_INET6;
    addr->sin6_port = htons(static_cast<uint16_t>(port));
    std::memcpy(addr->sin6_addr.s6_addr, address.bytes.data(), 16);
    size = sizeof *addr;
  } else {
    auto* addr = reinterpret_cast<sockaddr_in*>(&storage);
    addr->sin_family = AF_INET;
    addr->sin_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&addr->sin_addr.s_addr, address.bytes.data(), 4);
    size = sizeof *addr;
  }
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&storage), size) != 0) return UniqueFd();
  // The kernel caps the backlog at somaxconn; asking for the most keeps bursts from being refused.
  if (::listen(fd.get(), INT_MAX) != 0) return UniqueFd();
  return fd;
}

Accepted accept_connection(int listen_fd) {
  sockaddr_storage peer{};
  socklen_t peer_size = sizeof peer;
  int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &peer_size, SOCK_CLOEXEC);
  if (fd >= 0) {
    const IpAddress address = peer.ss_family == AF_INET6 ? from_v6(reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr)
                                                         : from_v4(reinterpret_cast<sockaddr_in*>(&peer)->sin_addr);
    return {AcceptStatus::accepted, UniqueFd(fd), address};
  }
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
    case ETIMEDOUT: return {AcceptStatus::retry, UniqueFd()};
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM: {
      // Out of resources for a moment: give the connections that end a chance to free them.
      timespec pause{0, 10 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
      return {AcceptStatus::retry, UniqueFd()};
    }
    default: return {AcceptStatus::fatal, UniqueFd()};
  }
}

void prepare_connection(int fd, std::chrono::milliseconds idle) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const auto ms = idle.count();
  timeval limit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

void end_connection(int fd) { ::shutdown(fd, SHUT_RDWR); }

long receive_some(int fd, char* buf, std::size_t size) {
  for (;;) {
    ssize_t n = ::recv(fd, buf, size, 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

long receive_some_until(int fd, char* buf, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return -1;
    pollfd ready{fd, POLLIN, 0};
    int n = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) continue;  // the clock decides whether the deadline has passed
    // Ready: the data (or the end of the stream) is there, so this returns at once.
    return receive_some(fd, buf, size);
  }
}

namespace {

using Clock = std::chrono::steady_clock;

// What a peer has taken of one response, against its pace. The total sent is noted at STEPS marks
// per window, so the bytes of the last window are known to within one step (the window measured is
// up to a step longer, never shorter).
class SendProgress {
 public:
  explicit SendProgress(const SendPace& pace)
      : pace_(pace),
        // A step of a millisecond at least: the marks are noted one by one as time passes.
        step_(std::max<Clock::duration>(pace.window / static_cast<long>(STEPS), std::chrono::milliseconds(1))),
        start_(Clock::now()),
        last_taken_(start_) {}

  void sent(std::size_t count) {
    const Clock::time_point now = Clock::now();
    note_marks(now);
    total_ += count;
    last_taken_ = now;
  }

  // False once the peer has taken nothing for the idle time, or too little over the last window.
  bool keeps_pace() {
    const Clock::time_point now = Clock::now();
    if (now - last_taken_ >= pace_.idle) return false;
    note_marks(now);
    const std::uint64_t last = marks_taken_ - 1;  // the newest mark lies at most a step back
    if (last < STEPS) return true;                // the first window is free
    const std::uint64_t in_window = total_ - marks_[(last - STEPS) % MARKS];
    const double seconds = std::chrono::duration<double>(pace_.window).count();
    return static_cast<double>(in_window) >= static_cast<double>(pace_.min_bytes_per_second) * seconds;
  }

  // How long to wait for the socket before the pace is looked at again.
  int wait_ms() const {
    const Clock::time_point now = Clock::now();
    const Clock::time_point next = std::min(mark_time(marks_taken_), last_taken_ + pace_.idle);
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return static_cast<int>(std::clamp<long long>(ms, 1, INT_MAX));
  }

 private:
  static constexpr std::uint64_t STEPS = 10;
  static constexpr std::uint64_t MARKS = STEPS + 1;

  Clock::time_point mark_time(std::uint64_t mark) const { return start_ + step_ * static_cast<Clock::rep>(mark); }

  // The total sent at every mark up to `now`: nothing was sent since the last call.
  void note_marks(Clock::time_point now) {
    while (mark_time(marks_taken_) <= now) marks_[marks_taken_++ % MARKS] = total_;
  }

  const SendPace pace_;
  const Clock::duration step_;
  const Clock::time_point start_;
  Clock::time_point last_taken_;
  std::uint64_t total_ = 0;
  std::uint64_t marks_[MARKS] = {};
  std::uint64_t marks_taken_ = 0;
};

// Waits until `fd` takes more. False when the peer falls behind its pace (its connection is then
// reset at close: what is queued for it would only keep the kernel sending) or the socket fails.
bool wait_to_send(int fd, SendProgress& progress) {
  for (;;) {
    if (!progress.keeps_pace()) {
      linger reset{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      return false;
    }
    pollfd ready{fd, POLLOUT, 0};
    int n = ::poll(&ready, 1, progress.wait_ms());
    if (n > 0) return true;  // writable, or an error that the next send reports
    if (n < 0 && errno != EINTR) return false;
  }
}

// A send that would block waits for the socket; true when it is worth trying again.
bool retry_send(int fd, SendProgress& progress) {
  if (errno == EINTR) return true;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return wait_to_send(fd, progress);
  return false;
}

// The socket without blocking for as long as this lives: sendfile knows no flag for it.
class NonBlocking {
 public:
  explicit NonBlocking(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {
    if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
  }
  ~NonBlocking() {
    if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_);
  }
  NonBlocking(const NonBlocking&) = delete;
  NonBlocking& operator=(const NonBlocking&) = delete;

 private:
  int fd_;
  int flags_;
};

// Sends the `count` buffers of `iov` whole, moving on past what each call took, at the peer's pace.
// `iov` is used up.
bool send_iovecs(int fd, iovec* iov, std::size_t count, SendProgress& progress) {
  iovec* next = iov;
  while (count > 0) {
    msghdr msg{};
    msg.msg_iov = next;
    msg.msg_iovlen = count;
    ssize_t sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (retry_send(fd, progress)) continue;
      return false;
    }
    progress.sent(static_cast<std::size_t>(sent));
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

}  // namespace

bool send_all(int fd, std::span<const std::string_view> pieces, const SendPace& pace) {
  // One call takes a bounded number of pieces; more go in further rounds, in order.
  SendProgress progress(pace);
  constexpr std::size_t MAX_PIECES = 8;
  iovec iov[MAX_PIECES];
  std::size_t count = 0;
  for (std::string_view piece : pieces) {
    if (piece.empty()) continue;
    if (count == MAX_PIECES) {
      if (!send_iovecs(fd, iov, count, progress)) return false;
      count = 0;
    }
    iov[count].iov_base = const_cast<char*>(piece.data());
    iov[count].iov_len = piece.size();
    ++count;
  }
  return send_iovecs(fd, iov, count, progress);
}

bool send_header_and_file(int fd, std::string_view header, int file_fd, std::size_t size, const SendPace& pace) {
  SendProgress progress(pace);
  // MSG_MORE holds the header back until the file's first bytes join it in one segment.
  while (!header.empty()) {
    ssize_t sent = ::send(fd, header.data(), header.size(), MSG_NOSIGNAL | MSG_MORE | MSG_DONTWAIT);
    if (sent < 0 && retry_send(fd, progress)) continue;
    if (sent <= 0) return false;
    progress.sent(static_cast<std::size_t>(sent));
    header.remove_prefix(static_cast<std::size_t>(sent));
  }
  NonBlocking non_blocking(fd);
  off_t offset = 0;
  while (static_cast<std::size_t>(offset) < size) {
    ssize_t sent = ::sendfile(fd, file_fd, &offset, size - static_cast<std::size_t>(offset));
    if (sent < 0 && retry_send(fd, progress)) continue;
    if (sent <= 0) return false;  // the peer has gone, or the file is shorter than it was
    progress.sent(static_cast<std::size_t>(sent));
  }
  return true;
}

std::uint64_t raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return UINT64_MAX;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace platform
