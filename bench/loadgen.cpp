// loadgen.cpp - the load client of bench/run: closed-loop HTTP/1.1 keep-alive or DICT (RFC 2229)
// requests over persistent loopback connections from one epoll thread, and the small probes the
// benchmark needs besides (one request, a start-up timer, a process tree's CPU time and memory).
//
//   loadgen load  --proto http|dict --port P --connections N --duration SEC --requests FILE
//                 [--max-requests N] [--hit-marker TEXT] [--quickack] [--host ADDR]
//       Each line of FILE is one request: an HTTP path ("/?s=kato&v=on") or a DICT command line
//       ("DEFINE db kato"). Connection i starts at line i*lines/N and walks the list in a circle.
//       Runs until SEC seconds or N answers, whichever comes first, and prints one line of
//       key=value figures: requests rps p50_us mean_us errors non_ok hits bytes.
//   loadgen once  --proto http|dict --port P --request LINE
//       Sends one request and prints the body (HTTP) or the whole answer (DICT); exit 1 unless
//       the answer is complete and successful.
//   loadgen spawn --proto http|dict --port P --request LINE [--timeout SEC] [--cwd DIR] -- PROGRAM ARGS
//       Starts PROGRAM, connects and sends LINE until a complete answer arrives, prints
//       "startup_us=N pid=P", then waits for PROGRAM (passing on SIGTERM, SIGINT and SIGHUP) and
//       exits with its status.
//   loadgen proc PID
//       Sums over PID and its live descendants: utime+stime+cutime+cstime in clock ticks, VmHWM,
//       VmRSS and Pss (shared pages divided among their users) in kB; prints
//       "cpu_ticks=N hwm_kb=N rss_kb=N pss_kb=N procs=N".
//
// A DICT client sets TCP_QUICKACK after every receive (--quickack; on by default for DICT): dictd
// writes an answer in two pieces, and a delayed acknowledgement would hold the second back 40 ms.
// Every loop here is bounded in time; traffic goes to the loopback address given (127.0.0.1).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "loadgen: %s\n", message.c_str());
  std::exit(2);
}

std::int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

enum class Proto { http, dict };

struct Options {
  Proto proto = Proto::http;
  std::string host = "127.0.0.1";
  int port = 0;
  int connections = 1;
  double duration = 1;
  long max_requests = 20'000'000;
  std::string requests_file;
  std::string request;
  std::string hit_marker;
  std::string cwd;
  double timeout = 10;
  int quickack = -1;  // -1: by protocol
  std::vector<char*> program;
};

// --- Answer parsing -------------------------------------------------------------------------------

// Reads one answer after another from the bytes of a connection. feed() returns the number of
// answers it completed; on a protocol error it sets `broken`.
class AnswerParser {
 public:
  AnswerParser(Proto proto, const std::string* hit_marker) : proto_(proto), marker_(hit_marker) {}

  // The DICT greeting comes before the first answer: expect it once.
  void expect_banner() { banner_pending_ = proto_ == Proto::dict; }
  bool banner_pending() const { return banner_pending_; }

  struct Answer {
    bool ok;   // HTTP 200; DICT 250 or 552 (no match)
    bool hit;  // HTTP body holds the marker (or no marker given); DICT not 552
    std::size_t bytes;
  };
  std::vector<Answer> answers;  // completed since the caller last cleared it
  bool broken = false;
  bool banner_seen = false;  // set when the greeting completes (DICT)
  std::string body;          // the last HTTP body or DICT answer, when keep_body is set
  bool keep_body = false;

  void feed(const char* p, std::size_t n) {
    if (proto_ == Proto::http) {
      feed_http(p, n);
    } else {
      feed_dict(p, n);
    }
  }

  // The peer closed: an HTTP answer without Content-Length ends here.
  void peer_closed() {
    if (proto_ == Proto::http && to_close_) {
      finish(status_ == 200, hit_, bytes_);
      to_close_ = false;
    } else if (in_answer()) {
      broken = true;
    }
  }

  bool in_answer() const { return !head_.empty() || body_left_ > 0 || to_close_ || dict_started_; }

 private:
  void finish(bool ok, bool hit, std::size_t bytes) { answers.push_back({ok, hit, bytes}); }

  void scan_body(const char* p, std::size_t n) {
    if (keep_body) body.append(p, n);
    bytes_ += n;
    if (marker_ == nullptr || marker_->empty() || hit_) return;
    // The marker may straddle two pieces: look at the end of the last piece joined to this one.
    std::string_view m(*marker_);
    std::string joint = tail_ + std::string(p, std::min(n, m.size()));
    if (joint.find(m) != std::string::npos || std::string_view(p, n).find(m) != std::string_view::npos) {
      hit_ = true;
      return;
    }
    std::string_view piece(p, n);
    std::string next = n >= m.size() ? std::string(piece.substr(n - (m.size() - 1))) : tail_ + std::string(piece);
    tail_ = next.size() > m.size() - 1 ? next.substr(next.size() - (m.size() - 1)) : next;
  }

  // The end of a head: after an empty line, with LF or CR LF line ends.
  static std::size_t head_end(std::string_view s) {
    for (std::size_t i = s.find('\n'); i != std::string_view::npos; i = s.find('\n', i + 1)) {
      if (i + 1 < s.size() && s[i + 1] == '\n') return i + 2;
      if (i + 2 < s.size() && s[i + 1] == '\r' && s[i + 2] == '\n') return i + 3;
    }
    return std::string_view::npos;
  }

  static bool starts_with_nocase(std::string_view line, std::string_view prefix) {
    if (line.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(line[i])) != prefix[i]) return false;
    }
    return true;
  }

  void start_http_body(std::string_view head) {
    status_ = 0;
    if (head.size() > 12 && head.substr(0, 5) == "HTTP/") status_ = std::atoi(std::string(head.substr(9, 3)).c_str());
    long length = -1;
    std::size_t pos = 0;
    while (pos < head.size()) {
      std::size_t eol = head.find('\n', pos);
      if (eol == std::string_view::npos) eol = head.size();
      std::string_view line = head.substr(pos, eol - pos);
      if (starts_with_nocase(line, "content-length:")) length = std::atol(std::string(line.substr(15)).c_str());
      pos = eol + 1;
    }
    if (status_ == 0) broken = true;
    hit_ = false;
    tail_.clear();
    bytes_ = 0;
    if (keep_body) body.clear();
    if (length < 0) {
      to_close_ = true;
    } else if (length == 0) {
      finish(status_ == 200, marker_ == nullptr || marker_->empty(), 0);
    } else {
      body_left_ = length;
    }
  }

  void feed_http(const char* p, std::size_t n) {
    while (n > 0 && !broken) {
      if (body_left_ > 0 || to_close_) {
        std::size_t take = to_close_ ? n : std::min<std::size_t>(n, static_cast<std::size_t>(body_left_));
        scan_body(p, take);
        p += take;
        n -= take;
        if (!to_close_) {
          body_left_ -= static_cast<long>(take);
          if (body_left_ == 0) finish(status_ == 200, hit_ || marker_ == nullptr || marker_->empty(), bytes_);
        }
        continue;
      }
      std::size_t old = head_.size();
      head_.append(p, n);
      std::size_t end = head_end(head_);
      if (end == std::string::npos) {
        if (head_.size() > 65536) broken = true;
        return;
      }
      std::size_t used = end - old;
      p += used;
      n -= used;
      std::string head = std::move(head_);
      head_.clear();
      start_http_body(std::string_view(head).substr(0, end));
    }
  }

  void feed_dict(const char* p, std::size_t n) {
    head_.append(p, n);
    std::size_t pos = 0;
    for (;;) {
      std::size_t eol = head_.find('\n', pos);
      if (eol == std::string::npos) break;
      std::string_view line(head_.data() + pos, eol - pos);
      if (keep_body) body.append(line).append("\n");
      pos = eol + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      bytes_ += line.size() + 2;
      if (in_text_) {
        if (line == ".") in_text_ = false;
        continue;
      }
      int code = line.size() >= 3 ? std::atoi(std::string(line.substr(0, 3)).c_str()) : 0;
      if (banner_pending_) {
        banner_pending_ = false;
        banner_seen = true;
        bytes_ = 0;
        if (code != 220) broken = true;
        continue;
      }
      if (code == 150) {
        dict_started_ = true;
        continue;
      }
      if (code == 151 || code == 152) {
        dict_started_ = true;
        in_text_ = true;
        continue;
      }
      finish(code == 250 || code == 552, code != 552 && code / 100 == 2, bytes_);
      bytes_ = 0;
      dict_started_ = false;
    }
    head_.erase(0, pos);
    if (head_.size() > 65536) broken = true;
  }

  Proto proto_;
  const std::string* marker_;
  std::string head_;  // HTTP: the head so far; DICT: the unfinished line
  long body_left_ = 0;
  bool to_close_ = false;
  int status_ = 0;
  bool hit_ = false;
  std::string tail_;
  std::size_t bytes_ = 0;
  bool banner_pending_ = false;
  bool in_text_ = false;
  bool dict_started_ = false;
};

// --- Sockets --------------------------------------------------------------------------------------

sockaddr_in address_of(const Options& o) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(o.port));
  if (inet_pton(AF_INET, o.host.c_str(), &a.sin_addr) != 1) die("bad address " + o.host);
  // Loopback only: this client is for load on this machine.
  if ((ntohl(a.sin_addr.s_addr) >> 24) != 127) die("only loopback addresses (127.x.x.x) are allowed");
  return a;
}

void set_quickack(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

std::string make_request(const Options& o, const std::string& line) {
  if (o.proto == Proto::dict) return line + "\r\n";
  return "GET " + line + " HTTP/1.1\r\nHost: " + o.host + ":" + std::to_string(o.port) + "\r\n\r\n";
}

// Sends all of `data` on a blocking socket.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One request on a fresh blocking connection, within `deadline_ns`. True when a complete successful
// answer arrived; the parser then holds the body.
bool one_exchange(const Options& o, const std::string& line, AnswerParser& parser, std::int64_t deadline_ns,
                  bool quiet_refused) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) die("socket: " + std::string(std::strerror(errno)));
  sockaddr_in a = address_of(o);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (!quiet_refused) std::fprintf(stderr, "loadgen: connect: %s\n", std::strerror(errno));
    close(fd);
    return false;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval tv{0, 100000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const bool quickack = o.quickack < 0 ? o.proto == Proto::dict : o.quickack != 0;
  parser.expect_banner();
  bool sent = false;
  if (!parser.banner_pending()) sent = send_all(fd, make_request(o, line));
  char buf[65536];
  bool done = false;
  while (!done && now_ns() < deadline_ns) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (quickack) set_quickack(fd);
    if (n <= 0) {
      parser.peer_closed();
      done = true;
      break;
    }
    parser.feed(buf, static_cast<std::size_t>(n));
    if (parser.broken) break;
    if (!sent && parser.banner_seen) {
      parser.body.clear();
      sent = send_all(fd, make_request(o, line));
      if (!sent) break;
    }
    if (!parser.answers.empty()) done = true;
  }
  close(fd);
  return !parser.answers.empty() && parser.answers.front().ok && !parser.broken;
}

// --- load -----------------------------------------------------------------------------------------

struct Conn {
  int fd = -1;
  bool connecting = false;
  std::size_t next = 0;  // index of the next request line
  std::int64_t sent_at = 0;
  bool awaiting = false;
  AnswerParser parser;
  std::string pending;  // unsent request bytes
  explicit Conn(Proto p, const std::string* marker) : parser(p, marker) {}
};

int run_load(const Options& o) {
  std::vector<std::string> lines;
  {
    std::ifstream in(o.requests_file);
    if (!in) die("cannot read " + o.requests_file);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
    }
  }
  if (lines.empty()) die("no requests in " + o.requests_file);
  std::vector<std::string> requests;
  for (const std::string& l : lines) requests.push_back(make_request(o, l));

  const bool quickack = o.quickack < 0 ? o.proto == Proto::dict : o.quickack != 0;
  const sockaddr_in addr = address_of(o);
  int ep = epoll_create1(EPOLL_CLOEXEC);
  if (ep < 0) die("epoll_create1");

  std::vector<Conn> conns;
  conns.reserve(static_cast<std::size_t>(o.connections));
  for (int i = 0; i < o.connections; ++i) {
    conns.emplace_back(o.proto, &o.hit_marker);
    conns.back().next = static_cast<std::size_t>(i) * lines.size() / static_cast<std::size_t>(o.connections);
  }

  std::vector<std::uint32_t> latencies_us;
  latencies_us.reserve(static_cast<std::size_t>(std::min<long>(o.max_requests, 4'000'000)));
  long errors = 0, non_ok = 0, hits = 0, answered = 0, reconnects = 0;
  std::uint64_t bytes = 0;
  const long max_reconnects = 1000 + 10L * o.connections;

  auto send_next = [&](Conn& c) {
    c.pending = requests[c.next];
    c.next = (c.next + 1) % requests.size();
    c.sent_at = now_ns();
    c.awaiting = true;
    ssize_t n = ::send(c.fd, c.pending.data(), c.pending.size(), MSG_NOSIGNAL);
    if (n > 0) c.pending.erase(0, static_cast<std::size_t>(n));
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (!c.pending.empty()) {
      epoll_event ev{EPOLLIN | EPOLLOUT, {.ptr = &c}};
      epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
    }
    return true;
  };

  auto open_conn = [&](Conn& c) {
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) die("socket: " + std::string(std::strerror(errno)));
    int one = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    c.parser = AnswerParser(o.proto, &o.hit_marker);
    c.parser.expect_banner();
    c.awaiting = false;
    c.pending.clear();
    int r = connect(c.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    if (r != 0 && errno != EINPROGRESS) die("connect: " + std::string(std::strerror(errno)));
    c.connecting = true;
    epoll_event ev{EPOLLOUT | EPOLLIN, {.ptr = &c}};
    epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
  };

  auto drop_conn = [&](Conn& c, bool count_error) {
    if (count_error) ++errors;
    epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
    close(c.fd);
    c.fd = -1;
    if (++reconnects > max_reconnects) die("too many broken connections");
    open_conn(c);
  };

  const std::int64_t start = now_ns();
  const std::int64_t end = start + static_cast<std::int64_t>(o.duration * 1e9);
  for (Conn& c : conns) open_conn(c);

  std::vector<epoll_event> events(static_cast<std::size_t>(o.connections) + 1);
  char buf[65536];
  bool stop = false;
  while (!stop) {
    std::int64_t left_ms = (end - now_ns()) / 1000000;
    if (left_ms < 0) break;
    int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()),
                       static_cast<int>(std::min<std::int64_t>(left_ms + 1, 50)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("epoll_wait");
    for (int i = 0; i < n && !stop; ++i) {
      Conn& c = *static_cast<Conn*>(events[static_cast<std::size_t>(i)].data.ptr);
      if (c.connecting) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
          drop_conn(c, true);
          continue;
        }
        c.connecting = false;
        epoll_event ev{EPOLLIN, {.ptr = &c}};
        epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
        if (!c.parser.banner_pending() && !send_next(c)) drop_conn(c, true);
        continue;
      }
      if ((events[static_cast<std::size_t>(i)].events & EPOLLOUT) && !c.pending.empty()) {
        ssize_t w = ::send(c.fd, c.pending.data(), c.pending.size(), MSG_NOSIGNAL);
        if (w > 0) c.pending.erase(0, static_cast<std::size_t>(w));
        if (c.pending.empty()) {
          epoll_event ev{EPOLLIN, {.ptr = &c}};
          epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
        }
      }
      if (!(events[static_cast<std::size_t>(i)].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) continue;
      ssize_t r = recv(c.fd, buf, sizeof buf, 0);
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (quickack) set_quickack(c.fd);
      if (r <= 0) {
        c.parser.peer_closed();
      } else {
        c.parser.feed(buf, static_cast<std::size_t>(r));
      }
      std::int64_t t = now_ns();
      for (const AnswerParser::Answer& a : c.parser.answers) {
        if (!c.awaiting) {
          c.parser.broken = true;  // an answer nobody asked for
          break;
        }
        c.awaiting = false;
        ++answered;
        latencies_us.push_back(static_cast<std::uint32_t>(std::min<std::int64_t>((t - c.sent_at) / 1000, UINT32_MAX)));
        if (!a.ok) ++non_ok;
        if (a.hit) ++hits;
        bytes += a.bytes;
        if (answered >= o.max_requests) stop = true;
      }
      c.parser.answers.clear();
      if (c.parser.broken) {
        drop_conn(c, true);
        continue;
      }
      if (r <= 0) {
        // The server closed: an error when an answer was due, else a plain reconnect.
        drop_conn(c, c.awaiting);
        continue;
      }
      if (c.parser.banner_seen && !c.awaiting && c.pending.empty()) {
        c.parser.banner_seen = false;
        if (!send_next(c)) drop_conn(c, true);
        continue;
      }
      if (!c.awaiting && !stop && !c.parser.in_answer()) {
        if (!send_next(c)) drop_conn(c, true);
      }
    }
  }
  const double seconds = static_cast<double>(now_ns() - start) / 1e9;
  for (Conn& c : conns) {
    if (c.fd >= 0) close(c.fd);
  }
  close(ep);

  double p50 = 0, mean = 0;
  if (!latencies_us.empty()) {
    std::vector<std::uint32_t> sorted = latencies_us;
    std::size_t mid = sorted.size() / 2;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(mid), sorted.end());
    p50 = sorted[mid];
    if (sorted.size() % 2 == 0) {
      std::uint32_t below = *std::max_element(sorted.begin(), sorted.begin() + static_cast<long>(mid));
      p50 = (p50 + below) / 2.0;
    }
    double sum = 0;
    for (std::uint32_t v : latencies_us) sum += v;
    mean = sum / static_cast<double>(latencies_us.size());
  }
  std::printf("requests=%ld seconds=%.3f rps=%.1f p50_us=%.1f mean_us=%.1f errors=%ld non_ok=%ld hits=%ld bytes=%llu\n",
              answered, seconds, static_cast<double>(answered) / seconds, p50, mean, errors, non_ok, hits,
              static_cast<unsigned long long>(bytes));
  return 0;
}

int run_once(const Options& o) {
  AnswerParser parser(o.proto, nullptr);
  parser.keep_body = true;
  bool ok = one_exchange(o, o.request, parser, now_ns() + static_cast<std::int64_t>(o.timeout * 1e9), false);
  std::fwrite(parser.body.data(), 1, parser.body.size(), stdout);
  if (!ok) std::fprintf(stderr, "loadgen: no complete successful answer to %s\n", o.request.c_str());
  return ok ? 0 : 1;
}

// --- spawn ----------------------------------------------------------------------------------------

volatile sig_atomic_t child_pid = 0;

void pass_on(int sig) {
  if (child_pid > 0) kill(child_pid, sig);
}

int run_spawn(const Options& o) {
  if (o.program.empty()) die("spawn needs a program after --");
  struct sigaction sa {};
  sa.sa_handler = pass_on;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);

  std::vector<char*> argv = o.program;
  argv.push_back(nullptr);
  const std::int64_t t0 = now_ns();
  pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  child_pid = pid;
  const std::int64_t deadline = t0 + static_cast<std::int64_t>(o.timeout * 1e9);
  bool up = false;
  int status = 0;
  while (now_ns() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "loadgen: %s ended before answering\n", argv[0]);
      return 1;
    }
    AnswerParser parser(o.proto, nullptr);
    if (one_exchange(o, o.request, parser, deadline, true)) {
      up = true;
      break;
    }
    timespec pause{0, 200000};
    nanosleep(&pause, nullptr);
  }
  const std::int64_t t1 = now_ns();
  if (!up) {
    std::fprintf(stderr, "loadgen: %s did not answer within %.0f s\n", argv[0], o.timeout);
    kill(pid, SIGTERM);
  } else {
    std::printf("startup_us=%lld pid=%d\n", static_cast<long long>((t1 - t0) / 1000), static_cast<int>(pid));
    std::fflush(stdout);
  }
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!up) return 1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// --- proc -----------------------------------------------------------------------------------------

// Fields of /proc/PID/stat after the command name: index 0 is the state (field 3).
std::vector<std::string> stat_fields(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> fields;
  std::size_t close_paren = s.rfind(')');
  if (close_paren == std::string::npos) return fields;
  std::size_t pos = close_paren + 2;
  while (pos < s.size()) {
    std::size_t sp = s.find(' ', pos);
    if (sp == std::string::npos) sp = s.size();
    fields.push_back(s.substr(pos, sp - pos));
    pos = sp + 1;
  }
  return fields;
}

long status_kb(int pid, const char* key, const char* file = "status") {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return 0;
}

int run_proc(int root) {
  std::multimap<int, int> children;  // parent -> child
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      int pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::vector<std::string> f = stat_fields(pid);
      if (f.size() > 1) children.emplace(std::atoi(f[1].c_str()), pid);
    }
    closedir(d);
  }
  long long ticks = 0, hwm = 0, rss = 0, pss = 0, procs = 0;
  std::vector<int> todo{root};
  while (!todo.empty() && procs < 10000) {
    int pid = todo.back();
    todo.pop_back();
    std::vector<std::string> f = stat_fields(pid);
    if (f.size() < 15) continue;
    ++procs;
    // utime, stime, cutime, cstime are fields 14 to 17.
    for (int i = 11; i <= 14; ++i) ticks += std::atoll(f[static_cast<std::size_t>(i)].c_str());
    hwm += status_kb(pid, "VmHWM:");
    rss += status_kb(pid, "VmRSS:");
    pss += status_kb(pid, "Pss:", "smaps_rollup");
    auto range = children.equal_range(pid);
    for (auto it = range.first; it != range.second; ++it) todo.push_back(it->second);
  }
  if (procs == 0) {
    std::fprintf(stderr, "loadgen: no process %d\n", root);
    return 1;
  }
  std::printf("cpu_ticks=%lld hwm_kb=%lld rss_kb=%lld pss_kb=%lld procs=%lld\n", ticks, hwm, rss, pss, procs);
  return 0;
}

// --- command line ---------------------------------------------------------------------------------

Options parse(int argc, char** argv, int first) {
  Options o;
  for (int i = first; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      for (int j = i + 1; j < argc; ++j) o.program.push_back(argv[j]);
      break;
    }
    if (a == "--quickack") {
      o.quickack = 1;
      continue;
    }
    if (a == "--no-quickack") {
      o.quickack = 0;
      continue;
    }
    if (i + 1 >= argc) die("missing value after " + a);
    std::string v = argv[++i];
    if (a == "--proto") {
      if (v == "http")
        o.proto = Proto::http;
      else if (v == "dict")
        o.proto = Proto::dict;
      else
        die("unknown protocol " + v);
    } else if (a == "--host")
      o.host = v;
    else if (a == "--port")
      o.port = std::atoi(v.c_str());
    else if (a == "--connections")
      o.connections = std::atoi(v.c_str());
    else if (a == "--duration")
      o.duration = std::atof(v.c_str());
    else if (a == "--max-requests")
      o.max_requests = std::atol(v.c_str());
    else if (a == "--requests")
      o.requests_file = v;
    else if (a == "--request")
      o.request = v;
    else if (a == "--hit-marker")
      o.hit_marker = v;
    else if (a == "--cwd")
      o.cwd = v;
    else if (a == "--timeout")
      o.timeout = std::atof(v.c_str());
    else
      die("unknown option " + a);
  }
  if (o.port <= 0 || o.port > 65535) die("--port is needed");
  if (o.connections < 1 || o.connections > 4096) die("--connections must be 1 to 4096");
  // Bounded: no run longer than ten minutes.
  if (!(o.duration > 0) || o.duration > 600) die("--duration must be above 0 and at most 600 seconds");
  if (!(o.timeout > 0) || o.timeout > 600) die("--timeout must be above 0 and at most 600 seconds");
  if (o.max_requests < 1) die("--max-requests must be positive");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: loadgen load|once|spawn|proc ... (see the top of loadgen.cpp)");
  std::string mode = argv[1];
  if (mode == "proc") {
    if (argc != 3) die("usage: loadgen proc PID");
    return run_proc(std::atoi(argv[2]));
  }
  Options o = parse(argc, argv, 2);
  address_of(o);
  if (mode == "load") return run_load(o);
  if (mode == "once") return run_once(o);
  if (mode == "spawn") return run_spawn(o);
  die("unknown mode " + mode);
}
