// server.h - runs the real tavos in a temporary working directory and talks to it over loopback.
#pragma once

#include "support/loopback.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files.h"

namespace testsupport {

// A TCP port that nothing listens on at the moment of the call, chosen at random below the range
// of the ports that outgoing connections take.
int free_port();

// The real program, started in its own working directory with TEMP, XDG_RUNTIME_DIR, a PATH whose
// first entry holds a recording stand-in for xdg-open, and no DISPLAY.
class Server {
 public:
  struct Options {
    std::vector<std::string> args;  // after the program name; the port is appended unless set
    bool add_port = true;
    bool no_launch = true;  // adds "-s"
    std::string binary;     // default: the built program
    // Environment variables set for the run, over the fixture's own.
    std::vector<std::pair<std::string, std::string>> env;
    // Resource limits (RLIMIT_AS, RLIMIT_FSIZE, ...) set in the program's process before it starts,
    // soft and hard alike.
    std::vector<std::pair<int, unsigned long long>> rlimits;
  };

  // Uses `workdir` as the working directory; the run's own TEMP and XDG_RUNTIME_DIR live in a
  // private directory of the fixture.
  explicit Server(std::string workdir);
  Server(std::string workdir, const Server& share_runtime_with);
  ~Server();  // SIGKILL if still running

  // Starts the program; with wait_ready, returns only once the program listens on its port (false
  // when it does not within a few seconds or the program has ended). A port given by the fixture
  // that the program finds taken is replaced by another, and the program started again.
  bool start(const Options& options, bool wait_ready = true);
  bool start() { return start(Options{}); }

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& temp_dir() const { return temp_dir_; }
  const std::string& runtime_dir() const { return runtime_dir_; }

  // The exit status once the program has ended within `timeout`; -1 for a signal; nullopt when it
  // still runs.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  // SIGTERM, then the exit status (nullopt when it did not end within a few seconds).
  std::optional<int> stop();
  bool running();

  // The URLs that the xdg-open stand-in was called with, one per call, in order.
  std::vector<std::string> opened_urls() const;

  // What the program wrote to stdout and stderr in its last start.
  std::string log() const;

  // A number from /proc/PID/status while it runs ("Threads", "VmRSS", "VmHWM" in kB); -1 when absent.
  long status_value(std::string_view field) const;

 private:
  bool launch(const Options& options);
  bool wait_until_listening();
  std::string log_path() const;

  std::string workdir_;
  std::string private_dir_;  // holds tmp/, run/ and bin/
  std::string temp_dir_;
  std::string runtime_dir_;
  std::string bin_dir_;
  bool owns_private_dir_ = true;
  mutable int log_id_ = -1;
  int port_ = 0;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
};

struct Response {
  int status = 0;    // 0: no complete response
  std::string head;  // up to and including the empty line
  std::string body;
  std::string header(std::string_view name) const;  // "" when absent
};

// True when this machine has the IPv6 loopback address ::1 (tests of IPv6 skip without it).
bool has_ipv6_loopback();

// A raw TCP client: sends exact bytes, reads responses whose headers end with LF or CR LF.
class Client {
 public:
  explicit Client(int port);
  // Connects from `source`, a loopback address other than 127.0.0.1 (any 127.x.y.z is one).
  Client(int port, const std::string& source);
  // Connects from `source` to `destination`, loopback addresses of one family ("127.0.0.2", "::1").
  Client(int port, const std::string& source, const std::string& destination);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view bytes);
  // Tells the server that nothing more will be sent.
  void shutdown_write();
  // Up to `size` bytes of what arrives, without reading any response; "" when nothing came in time.
  std::string read_some(std::size_t size, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // One response, read by its Content-Length; status 0 when the connection closed or timed out first
  // (what arrived of it is kept for the next call; a zero time-out takes only what is there).
  Response read_response(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // True when the peer closes the connection within `timeout` without sending any byte.
  bool closed_without_reply(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  void close();
  // Closes with a reset instead of an orderly end, dropping whatever was not read: a client that
  // crashes or a tab that is closed mid-transfer.
  void reset();

 private:
  int fd_ = -1;
  std::string pending_;
};

// One GET on a new connection, with a Host header.
Response http_get(int port, const std::string& path);

}  // namespace testsupport
