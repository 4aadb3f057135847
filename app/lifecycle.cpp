// lifecycle.cpp - app_main: command line, configuration, the instance lock, the listener, the stop.
#include "app/lifecycle.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config_file.h"
#include "http/connection.h"
#include "http/listener.h"
#include "http/page_base_url.h"
#include "platform/browser.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/socket.h"

#ifndef TAVOS_VERSION
#define TAVOS_VERSION "0"
#endif

namespace app {

namespace {
constexpr const char* USAGE =
    "Usage: tavos [PORT] [-s]\n"
    "Serves the dictionary in the working directory at http://localhost:PORT/ (default 9999)\n"
    "and opens its start page in the browser.\n"
    "  -s         do not open the start page at start-up\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "Stops on SIGTERM, SIGINT or SIGHUP.\n";

// "%d" reading: leading white space, an optional sign, then digits. Nullopt when no digit follows.
bool read_number(const std::string& word, long long& out) {
  const char* p = word.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  if (*p < '0' || *p > '9') return false;
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (value < 1000000) value = value * 10 + (*p - '0');  // anything larger is no port anyway
  }
  out = negative ? -value : value;
  return true;
}

std::string start_page_url(int port) {
  return "http://localhost:" + std::to_string(port) + "/" + START_PAGE;
}

void open_start_page(bool launch_flag, int port) {
  if (launch_flag) platform::open_in_browser(start_page_url(port));
}

std::string resolve_program_path(const char* argv0) {
  std::string path = platform::self_executable_path();
  if (!path.empty() || argv0 == nullptr) return path;
  return argv0;
}
}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& words) {
  CommandLine cmd;
  for (const std::string& word : words) {
    long long number = 0;
    if (word == "-s") {
      cmd.launch_flag = false;
    } else if (word == "--help") {
      cmd.show_help = true;
    } else if (word == "--version") {
      cmd.show_version = true;
    } else if (read_number(word, number)) {
      cmd.port_valid = number > 0 && number <= 65535;
      cmd.listen_port = cmd.port_valid ? static_cast<int>(number) : DEFAULT_PORT;
    }
  }
  return cmd;
}

int app_main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the mask and only the main thread
  // receives stop requests.
  platform::block_stop_signals();

  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  CommandLine cmd = parse_command_line(words);
  if (cmd.show_help) {
    std::fputs(USAGE, stdout);
    return 0;
  }
  if (cmd.show_version) {
    std::printf("tavos %s\n", TAVOS_VERSION);
    return 0;
  }
  if (!cmd.port_valid) return 1;

  std::string program_path = resolve_program_path(argc > 0 ? argv[0] : nullptr);
  config::load_config();
  http::set_page_base_url(http::base_url_for_host("localhost:" + std::to_string(cmd.listen_port)));

  platform::InstanceLock instance = platform::InstanceLock::acquire();
  if (instance.state() == platform::InstanceLock::State::held_elsewhere) {
    int port = instance.running_port() > 0 ? instance.running_port() : cmd.listen_port;
    open_start_page(cmd.launch_flag, port);
    return 0;
  }
  instance.write_port(cmd.listen_port);

  platform::raise_descriptor_limit();
  http::set_result_page_dir(platform::temp_dir());
  platform::UniqueFd listener = platform::listen_tcp(cmd.listen_port);
  if (!listener.valid()) return 1;
  if (!http::start_accept_thread(std::move(listener), program_path)) return 1;

  open_start_page(cmd.launch_flag, cmd.listen_port);
  if (platform::stderr_is_terminal()) {
    std::fprintf(stderr, "tavos: the dictionary is served at %s\n",
                 start_page_url(cmd.listen_port).c_str());
  }

  platform::wait_for_stop_signal();
  platform::end_process(0);
}

}  // namespace app
