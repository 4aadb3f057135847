// server.cpp - the temporary directories, the server process and the raw client of the tests.
#include "server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

// The test process's environment, which launch copies, with some names dropped, for the child.
extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The inode of the socket that listens on TCP `port` (IPv4 or IPv6, any address), or 0.
unsigned long listening_inode(int port) {
  // Each row gives the local address as hex "ADDR:PORT": "00000000:1F90" listens on port 8080.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream tcp(table);
    std::string line;
    // The first row of each table holds the column names, not a socket.
    std::getline(tcp, line);  // the column names
    while (std::getline(tcp, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long inode = 0;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      std::size_t colon = local.find(':');
      if (colon == std::string::npos || state != "0A") continue;  // 0A: LISTEN
      // The port is hexadecimal, hence base 16.
      if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) return inode;
    }
  }
  return 0;
}

// True when the process `pid` itself holds the socket that listens on `port`: another program that
// happens to take the port never counts as the server being ready.
bool listens_on(pid_t pid, int port) {
  // The descriptors under /proc/PID/fd link to "socket:[INODE]" for sockets; a process that has
  // ended or cannot be read gives no match instead of an error.
  unsigned long inode = listening_inode(port);
  if (inode == 0) return false;
  const std::string want = "socket:[" + std::to_string(inode) + "]";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(entry.path(), link_ec).string() == want) return true;
  }
  return false;
}

// The lowest port that the kernel hands out to outgoing connections: ports below it are never taken
// by a connection's local end, so a listener there only competes with other listeners.
int ephemeral_low() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 32768;
  range >> low;
  return low;
}

}  // namespace

int free_port() {
  // Seeded once per test process, so successive calls draw different ports.
  static std::mt19937 random(std::random_device{}());
  const int high = ephemeral_low() - 1;
  // With the usual ephemeral range starting at 32768, ports come from 10000 to 32767; a range that
  // starts at 12000 or lower falls back to 1024 as the floor.
  const int low = high > 12000 ? 10000 : 1024;
  std::uniform_int_distribution<int> pick(low, high);
  // The probe socket is closed at once, so the port may still be taken before the program binds;
  // start retries for that. After 100 failed binds the result is 0.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int port = pick(random);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);  // as the program binds
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (ok) return port;
  }
  return 0;
}

// The private directory holds tmp/, run/ and bin/. The runtime directory is made private to the
// user with 0700.
Server::Server(std::string workdir) : workdir_(std::move(workdir)), private_dir_(make_temp_dir()) {
  temp_dir_ = private_dir_ + "/tmp";
  runtime_dir_ = private_dir_ + "/run";
  bin_dir_ = private_dir_ + "/bin";
  fs::create_directories(temp_dir_);
  fs::create_directories(runtime_dir_);
  fs::create_directories(bin_dir_);
  ::chmod(runtime_dir_.c_str(), 0700);
  // The stand-in records each URL it is asked to open, one per line.
  std::string opener = bin_dir_ + "/xdg-open";
  write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" + private_dir_ + "/opened.log\"\n");
  ::chmod(opener.c_str(), 0755);
}

// Uses the other server's directories without owning them: only the first server removes them, so
// it must outlive this one.
Server::Server(std::string workdir, const Server& share_runtime_with)
    : workdir_(std::move(workdir)),
      private_dir_(share_runtime_with.private_dir_),
      temp_dir_(share_runtime_with.temp_dir_),
      runtime_dir_(share_runtime_with.runtime_dir_),
      bin_dir_(share_runtime_with.bin_dir_),
      owns_private_dir_(false) {}

// A server whose status was already collected has been reaped. Killing it then could hit a process
// that reused the pid. waitpid reaps the killed child.
Server::~Server() {
  if (pid_ > 0 && !exit_status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (owns_private_dir_) {
    std::error_code ec;
    fs::remove_all(private_dir_, ec);
  }
}

// A retry needs a fixture-chosen port, an exit status of exactly 1 and attempts left. Five
// attempts means at most five launches, each on a new port.
bool Server::start(const Options& options, bool wait_ready) {
  // A port can still be taken between its choice and the program's bind: the program then ends with
  // status 1 at once, and it is started again on another port.
  constexpr int ATTEMPTS = 5;
  for (int attempt = 0;; ++attempt) {
    if (options.add_port) port_ = free_port();
    if (!launch(options)) return false;
    if (!wait_ready) return true;
    if (wait_until_listening()) return true;
    if (!options.add_port || attempt + 1 == ATTEMPTS || exit_status_ != 1) return false;
  }
}

// 500 rounds of 10 ms give the program about five seconds. A child that ends during the wait stops
// it at once.
bool Server::wait_until_listening() {
  for (int i = 0; i < 500; ++i) {
    if (wait_exit(10ms)) return false;
    if (listens_on(pid_, port_)) return true;
  }
  return false;
}

bool Server::launch(const Options& options) {
  std::string binary = options.binary.empty() ? std::string(TAVOS_BINARY) : options.binary;
  std::vector<std::string> args{binary};
  args.insert(args.end(), options.args.begin(), options.args.end());
  if (options.no_launch) args.emplace_back("-s");
  if (options.add_port) args.push_back(std::to_string(port_));
  // bin_dir_ comes first, so the recording xdg-open is found before any real one.
  std::string path_env = bin_dir_ + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  std::string log = log_path();

  // Everything the child needs is prepared here: between fork and exec only plain system calls run.
  std::vector<std::string> env;
  // Inherited values of the names the fixture sets or hides are dropped; the fixture's own TEMP,
  // XDG_RUNTIME_DIR and PATH are appended below.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view var(*e);
    for (std::string_view drop : {"TEMP=", "TMPDIR=", "XDG_RUNTIME_DIR=", "PATH=", "DISPLAY=", "WAYLAND_DISPLAY="}) {
      if (var.starts_with(drop)) {
        var = {};
        break;
      }
    }
    if (!var.empty()) env.emplace_back(var);
  }
  env.push_back("TEMP=" + temp_dir_);
  env.push_back("XDG_RUNTIME_DIR=" + runtime_dir_);
  env.push_back("PATH=" + path_env);
  // getenv takes the first entry of a name: the overrides go first.
  std::vector<std::string> overrides;
  for (const auto& [name, value] : options.env) overrides.push_back(name + "=" + value);
  env.insert(env.begin(), overrides.begin(), overrides.end());
  std::vector<char*> envp;
  // The pointers point into env and args. Neither may change after this, or the pointers would
  // dangle before execve.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Each failure in the child ends it with status 127 instead of running the program in the
    // wrong setting.
    if (::chdir(workdir_.c_str()) != 0) ::_exit(127);
    int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    // The log is truncated, so it holds only this start's output; stdout and stderr share it.
    int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(log_fd, 1);
    ::dup2(log_fd, 2);
    for (const auto& [resource, value] : options.rlimits) {
      const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
      if (::setrlimit(resource, &limit) != 0) ::_exit(127);
    }
    ::execve(binary.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  pid_ = pid;
  // A new run has no exit status yet, so wait_exit and running look at the new child.
  exit_status_.reset();
  return true;
}

std::string Server::log_path() const {
  // Servers that share the private directory keep logs of their own.
  static std::atomic<int> next_id{0};
  // The id is taken on first use and kept across starts, so log() reads the file of the last
  // start; ids count 0, 1, 2, … across all servers of the test process.
  if (log_id_ < 0) log_id_ = next_id++;
  return private_dir_ + "/server-" + std::to_string(log_id_) + ".log";
}

std::string Server::log() const { return read_file(log_path()); }

long Server::status_value(std::string_view field) const {
  std::istringstream in(read_file("/proc/" + std::to_string(pid_) + "/status"));
  for (std::string line; std::getline(in, line);) {
    // Matching "Field:" exactly keeps "VmHWM" from matching a longer name. strtol skips the tab
    // and stops before " kB": "VmRSS:\t  1234 kB" gives 1234. A process that has ended gives -1.
    if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 && line[field.size()] == ':') {
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
  }
  return -1;
}

// The status is cached once collected. Otherwise the child is polled with WNOHANG every 5 ms until
// the deadline; a zero timeout checks once.
std::optional<int> Server::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_status_) return exit_status_;
  if (pid_ <= 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return exit_status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

std::optional<int> Server::stop() {
  // SIGTERM is sent only to a child not yet reaped; a second stop just returns the cached status.
  if (!exit_status_ && pid_ > 0) ::kill(pid_, SIGTERM);
  return wait_exit(5s);
}

bool Server::running() { return pid_ > 0 && !wait_exit(0ms); }

std::vector<std::string> Server::opened_urls() const {
  std::vector<std::string> urls;
  std::istringstream in(read_file(private_dir_ + "/opened.log"));
  for (std::string line; std::getline(in, line);) urls.push_back(line);
  return urls;
}

// The search starts after each LF, so the status line never matches. The name is case-sensitive,
// and the value ends at CR or LF: "Content-Length: 12\r\n" gives "12".
std::string Response::header(std::string_view name) const {
  std::size_t pos = 0;
  while ((pos = head.find('\n', pos)) != std::string::npos) {
    ++pos;
    if (head.compare(pos, name.size(), name) == 0 && head.compare(pos + name.size(), 2, ": ") == 0) {
      std::size_t start = pos + name.size() + 2;
      std::size_t end = head.find_first_of("\r\n", start);
      return head.substr(start, end - start);
    }
  }
  return "";
}

// Binding ::1 with port 0 tests that the address exists, without taking a fixed port.
bool has_ipv6_loopback() {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

Client::Client(int port) : Client(port, "127.0.0.1") {}

Client::Client(int port, const std::string& source) : Client(port, source, "127.0.0.1") {}

// The family follows the destination: any ':' means IPv6. The source is bound with port 0, so the
// kernel picks the local port. Any failure leaves fd_ at -1, so connected() reports false.
Client::Client(int port, const std::string& source, const std::string& destination) {
  const bool v6 = destination.find(':') != std::string::npos;
  fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage from{}, to{};
  socklen_t size = 0;
  bool ok = false;
  if (v6) {
    auto* f = reinterpret_cast<sockaddr_in6*>(&from);
    auto* t = reinterpret_cast<sockaddr_in6*>(&to);
    f->sin6_family = t->sin6_family = AF_INET6;
    t->sin6_port = htons(static_cast<uint16_t>(port));
    ok = ::inet_pton(AF_INET6, source.c_str(), &f->sin6_addr) == 1 &&
         ::inet_pton(AF_INET6, destination.c_str(), &t->sin6_addr) == 1;
    size = sizeof *f;
  } else {
    auto* f = reinterpret_cast<sockaddr_in*>(&from);
    auto* t = reinterpret_cast<sockaddr_in*>(&to);
    f->sin_family = t->sin_family = AF_INET;
    t->sin_port = htons(static_cast<uint16_t>(port));
    ok = ::inet_pton(AF_INET, source.c_str(), &f->sin_addr) == 1 &&
         ::inet_pton(AF_INET, destination.c_str(), &t->sin_addr) == 1;
    size = sizeof *f;
  }
  if (!ok || ::bind(fd_, reinterpret_cast<sockaddr*>(&from), size) != 0 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&to), size) != 0) {
    close();
  }
}

Client::~Client() { close(); }

void Client::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Client::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would end
    // the tests.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void Client::shutdown_write() { ::shutdown(fd_, SHUT_WR); }

std::string Client::read_some(std::size_t size, std::chrono::milliseconds timeout) {
  // Bytes read_response kept beyond a response are handed out first, without touching the socket.
  std::string bytes = pending_.substr(0, size);
  pending_.erase(0, bytes.size());
  if (!bytes.empty() || fd_ < 0) return bytes;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return bytes;
  bytes.resize(size);
  ssize_t n = ::recv(fd_, bytes.data(), size, 0);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

void Client::reset() {
  if (fd_ < 0) return;
  // A linger of zero seconds makes close send a reset and drop unread data.
  linger abortive{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  close();
}

Response Client::read_response(std::chrono::milliseconds timeout) {
  Response r;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // fill waits until the deadline shared by the whole response. It returns false on timeout, close
  // or error, and leaves pending_ as it was.
  auto fill = [&]() -> bool {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A zero time-out still takes what has arrived.
    if (left.count() < 0 || fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
    return true;
  };
  std::size_t head_end = std::string::npos;
  for (;;) {
    std::size_t lf = pending_.find("\n\n");
    std::size_t crlf = pending_.find("\r\n\r\n");
    if (lf != std::string::npos) head_end = lf + 2;
    // The earlier of the two blank-line forms ends the head; a CR LF head ending at 40 beats a LF
    // LF further on.
    if (crlf != std::string::npos && (head_end == std::string::npos || crlf + 4 < head_end)) head_end = crlf + 4;
    if (head_end != std::string::npos) break;
    if (!fill()) return r;
  }
  std::string head = pending_.substr(0, head_end);
  Response parsed;
  parsed.head = head;
  // A missing Content-Length gives atoll("") = 0, so the body is empty.
  std::size_t length = static_cast<std::size_t>(std::atoll(parsed.header("Content-Length").c_str()));
  while (pending_.size() < head_end + length) {
    if (!fill()) return r;
  }
  parsed.body = pending_.substr(head_end, length);
  // Bytes past this response stay in pending_ for the next read.
  pending_.erase(0, head_end + length);
  // "HTTP/1.1 404 OK" gives 404; any other start leaves status 0.
  if (head.compare(0, 9, "HTTP/1.1 ") == 0) parsed.status = std::atoi(head.c_str() + 9);
  return parsed;
}

bool Client::closed_without_reply(std::chrono::milliseconds timeout) {
  // Bytes already kept count as a reply.
  if (!pending_.empty()) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char c;
  ssize_t n = ::recv(fd_, &c, 1, 0);
  // An orderly close (0) and a reset both count. A data byte that arrives is consumed and the
  // result is false.
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

Response http_get(int port, const std::string& path) {
  Client client(port);
  // A fresh connection per call, closed when client goes out of scope.
  client.send("GET " + path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n");
  return client.read_response();
}

}  // namespace testsupport
