// lifecycle.cpp - app_main: command line, configuration, the instance lock, the listener, the stop.
#include "app/lifecycle.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "app/data_notes.h"
#include "app/tray.h"
#include "config/dir_watcher.h"
#include "http/listener.h"
#include "http/server.h"
#include "platform/browser.h"
#include "platform/dir_watch.h"
#include "platform/file.h"
#include "platform/file_cache.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "platform/stop_requests.h"
#include "platform/threads.h"
#include "text/decimal.h"

#ifndef TAVOS_VERSION
#define TAVOS_VERSION "0"
#endif

namespace app {

namespace {
// Descriptors the program holds beside its connections: the standard streams, the listener, the data
// directory, the watch, the lock, the stop channel, the tray's, a configuration being read, and spare.
constexpr std::uint64_t RESERVED_DESCRIPTORS = 32;
// A connection's socket, and for moments the descriptors of the one file it opens.
constexpr std::uint64_t DESCRIPTORS_PER_CONNECTION = 1 + platform::MappedFile::DESCRIPTORS_AT_ONCE;

// How many of `wanted` connections fit `descriptor_limit` at once, at least one: under a low limit
// the further clients wait in the listen backlog, where they cost time, instead of being let in to
// find no descriptor for their file.
int connection_places(std::uint64_t descriptor_limit, int wanted) {
  if (descriptor_limit < RESERVED_DESCRIPTORS + DESCRIPTORS_PER_CONNECTION) return 1;
  const std::uint64_t places = (descriptor_limit - RESERVED_DESCRIPTORS) / DESCRIPTORS_PER_CONNECTION;
  return places < static_cast<std::uint64_t>(wanted) ? static_cast<int>(places) : wanted;
}

constexpr const char* USAGE_LINE = "Usage: tavos [-s] [-d DIR] [--listen ADDR] [--peer-limit N] [PORT]\n";
constexpr const char* HELP =
    "Serves the dictionary in DIR (default: the working directory) at http://localhost:PORT/\n"
    "(default 9999), opens its start page in the browser and shows an icon in the desktop's tray:\n"
    "a double click opens the start page, its menu has Montru (open) and Haltu (stop).\n"
    "  -s             do not open the start page at start-up\n"
    "  -d, --dir DIR  serve the dictionary in DIR\n"
    "  --listen ADDR  listen on the IPv4 or IPv6 address ADDR only (default 0.0.0.0, every IPv4\n"
    "                 interface): 127.0.0.1 or ::1 keeps it to this computer, :: is every interface\n"
    "  --peer-limit N serve at most N connections at once from one address (default 64, at most\n"
    "                 1024); more are closed at once, so that no host can lock the others out\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n"
    "Stops on SIGTERM, SIGINT or SIGHUP, or by Haltu. See tavos(1).\n";

// Anything this large is no port and no limit: the bound only keeps the value from overflowing.
constexpr long long NUMBER_BOUND = 10'000'000;

// "%d" reading: leading white space, an optional sign, then digits. False when no digit follows.
bool read_number(const std::string& word, long long& out) {
  const text::Decimal number = text::read_decimal(word, 0, NUMBER_BOUND);
  out = number.value;
  return number.found;
}

// True when nothing but the number is in the word: a mistyped port ("abc", "8080x") is told, not
// quietly read as the default or as its leading digits.
bool is_whole_number(const std::string& word) {
  const text::Decimal number = text::read_decimal(word, 0, NUMBER_BOUND);
  return number.found && number.end == word.size();
}

// Says why the program cannot serve, in one line on stderr; the exit status for it.
[[gnu::format(printf, 1, 2)]] int fail(const char* format, ...) {
  std::fputs("tavos: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  return 1;
}

// Where the browser finds the program: "localhost" wherever that name reaches the listener (every
// interface, or the loopback address it names), the address itself otherwise.
std::string start_page_host(const platform::IpAddress& listen_address) {
  if (listen_address.is_unspecified() || listen_address.is_localhost()) return "localhost";
  return platform::url_host(listen_address);
}

std::string base_url(const std::string& host, int port) { return "http://" + host + ":" + std::to_string(port) + "/"; }

void open_start_page(const std::string& host, int port) {
  platform::open_in_browser(base_url(host, port) + START_PAGE);
}

// Says why the listener could not be opened; the address only where one was given.
int fail_to_listen(const CommandLine& cmd, int error) {
  const std::string address =
      cmd.listen_address == platform::IpAddress{} ? "" : platform::url_host(cmd.listen_address) + " ";
  return fail("cannot listen on %sport %d: %s", address.c_str(), cmd.listen_port, std::strerror(error));
}

// Another copy serves this dictionary: a second start brings up its start page instead of a
// second server, and says so, since the port or address it was given are not the ones used.
int hand_over(const std::string& data_dir, const platform::InstanceLock& instance, const CommandLine& cmd) {
  // A copy that has not written where it listens yet is taken to listen where this one would.
  const int port = instance.running_port() > 0 ? instance.running_port() : cmd.listen_port;
  const std::string host =
      instance.running_host().empty() ? start_page_host(cmd.listen_address) : instance.running_host();
  std::fprintf(stderr, "tavos: %s is already served at %s%s\n", data_dir.c_str(), base_url(host, port).c_str(),
               cmd.launch_flag ? "; opening its start page" : "");
  if (cmd.launch_flag) open_start_page(host, port);
  return 0;
}

// The one way the process ends once it serves, whatever stopped it: a signal, "Haltu", the watcher, the
// listener, or the tray's display going away. The other threads may still be serving: the process
// ends without unwinding what they use, once no result page is left in TEMP.
[[noreturn]] void finish(http::Server& server, int status) {
  server.close_result_pages();
  platform::end_process(status);
}

std::string resolve_program_path(const char* argv0) {
  std::string path = platform::self_executable_path();
  if (!path.empty() || argv0 == nullptr) return path;
  return argv0;
}
}  // namespace

namespace {
// The first usage error is the one told.
void note_usage_error(CommandLine& cmd, const std::string& error) {
  if (cmd.usage_error.empty()) cmd.usage_error = error;
}

// The value of an option given as "SHORT VALUE", "LONG VALUE" or "LONG=VALUE" at words[i], moving `i`
// past a value in the next word; nullopt when words[i] is not the option. A missing value reads as "".
std::optional<std::string> option_value(const std::vector<std::string>& words, std::size_t& i,
                                        std::string_view short_name, std::string_view long_name) {
  const std::string& word = words[i];
  if (word == long_name || (!short_name.empty() && word == short_name)) {
    return i + 1 < words.size() ? words[++i] : std::string();
  }
  if (word.size() > long_name.size() && word.starts_with(long_name) && word[long_name.size()] == '=') {
    return word.substr(long_name.size() + 1);
  }
  return std::nullopt;
}
}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& words) {
  CommandLine cmd;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    long long number = 0;
    if (word == "-s") {
      cmd.launch_flag = false;
    } else if (word == "--help") {
      cmd.show_help = true;
    } else if (word == "--version") {
      cmd.show_version = true;
    } else if (std::optional<std::string> dir = option_value(words, i, "-d", "--dir")) {
      if (dir->empty()) {
        note_usage_error(cmd, "option \"" + word.substr(0, word.find('=')) + "\" needs a directory");
      } else {
        cmd.data_dir = *dir;
      }
    } else if (std::optional<std::string> address = option_value(words, i, "", "--listen")) {
      if (std::optional<platform::IpAddress> parsed = platform::parse_ip_address(*address)) {
        cmd.listen_address = *parsed;
      } else {
        note_usage_error(cmd, "option \"--listen\" needs an IPv4 or IPv6 address");
      }
    } else if (std::optional<std::string> limit = option_value(words, i, "", "--peer-limit")) {
      long long n = 0;
      if (!read_number(*limit, n) || n < 1 || n > http::ServerLimits{}.max_connections) {
        note_usage_error(cmd, "option \"--peer-limit\" needs a number from 1 to 1024");
      } else {
        cmd.peer_limit = static_cast<int>(n);
      }
    } else if (word.starts_with("-")) {
      if (cmd.usage_error.empty()) cmd.usage_error = "unknown option \"" + word + "\"";
    } else {
      if (!is_whole_number(word) && cmd.port_error.empty()) cmd.port_error = "\"" + word + "\" is not a port number";
      if (read_number(word, number)) {
        cmd.port_valid = number > 0 && number <= 65535;
        cmd.port_word = word;
        cmd.listen_port = cmd.port_valid ? static_cast<int>(number) : DEFAULT_PORT;
      }
    }
  }
  return cmd;
}

namespace {

// What the command line alone decides: a usage error, help, the version, a port out of range; nullopt
// when the program goes on to serve.
std::optional<int> settle_command_line(const CommandLine& cmd) {
  if (!cmd.usage_error.empty() || !cmd.port_error.empty()) {
    const std::string& error = cmd.usage_error.empty() ? cmd.port_error : cmd.usage_error;
    std::fprintf(stderr, "tavos: %s\n%s", error.c_str(), USAGE_LINE);
    return 2;
  }
  if (cmd.show_help) {
    std::fputs(USAGE_LINE, stdout);
    std::fputs(HELP, stdout);
    return 0;
  }
  if (cmd.show_version) {
    std::printf("tavos %s\n", TAVOS_VERSION);
    return 0;
  }
  if (!cmd.port_valid) return fail("\"%s\" is not a TCP port (1 to 65535)", cmd.port_word.c_str());
  return std::nullopt;
}

// Where this copy serves and who it is.
struct Served {
  std::string data_dir;      // absolute
  std::string host;          // of the start page's address
  std::string program_path;  // whose removal ends the program
};

// Starts the threads that run beside the main one: the watcher and the accept loop, which starts the
// connection threads. None of them ends the process; they ask `stop`. False when the accept loop
// cannot start.
bool start_threads(http::Server& server, platform::UniqueFd listener, const platform::StopRequests& stop,
                   const Served& place, ConfigNotes& config_notes) {
  platform::DirWatch watch(server.data_dir_fd(), place.data_dir);
  if (watch.is_open()) {
    config::DataDirectory data{place.data_dir, [&server, &config_notes] { config_notes.after_load(server.reload()); },
                               [&server, &config_notes](platform::UniqueFd dir) {
                                 config_notes.after_load(server.replace_data_dir(std::move(dir)));
                               }};
    auto watcher = [&stop, &place, watch = std::move(watch), data = std::move(data)]() mutable {
      config::watch_main(std::move(watch), data, place.program_path, stop);
    };
    platform::start_thread(std::move(watcher), config::WATCHER_STACK_SIZE);
  }
  auto accept = [&server, &stop, listener = std::move(listener)]() mutable {
    http::accept_main(server, std::move(listener), stop);
  };
  return platform::start_thread(std::move(accept), http::ACCEPT_STACK_SIZE);
}

// Serves the dictionary until a stop is asked for, then ends the process; returns only when it
// cannot serve, with the status for that.
int serve(const CommandLine& cmd, platform::StopRequests& stop, const Served& place) {
  const std::uint64_t descriptor_limit = platform::raise_descriptor_limit();
  platform::share_heap_arenas();
  http::ServerLimits limits;
  limits.max_connections = connection_places(descriptor_limit, limits.max_connections);
  limits.max_per_peer = cmd.peer_limit;
  http::Server server({place.data_dir, platform::absolute_path(platform::temp_dir())}, cmd.listen_port, limits);
  if (!server.is_open()) return fail("cannot open the dictionary directory %s", server.paths().data_dir.c_str());
  // The stop signals wait in their channel until the main loop reads them; a stop asked for while
  // starting is taken before each step that others would see (the listener, the browser).
  if (std::optional<int> status = stop.take()) return *status;
  platform::UniqueFd listener = platform::listen_tcp(cmd.listen_address, cmd.listen_port);
  if (!listener.valid()) return fail_to_listen(cmd, errno);

  // What it serves on without, said once it is sure to serve.
  ConfigNotes config_notes(place.data_dir);
  config_notes.after_load(server.reload());
  tell(index_note(server.data_dir_fd(), place.data_dir));
  tell(temp_note(server.paths().result_page_dir));

  // The icon's toolkit starts while this is the only thread. From here on the launch flag is set
  // again: the icon always opens the start page, also after "-s".
  Tray tray(
      stop, [host = place.host, port = cmd.listen_port] { open_start_page(host, port); },
      [&server](int status) { finish(server, status); });
  if (!start_threads(server, std::move(listener), stop, place, config_notes)) {
    return fail("cannot start the accept thread");
  }

  if (std::optional<int> status = stop.take()) finish(server, *status);
  if (cmd.launch_flag) open_start_page(place.host, cmd.listen_port);
  if (platform::stderr_is_terminal()) {
    std::fprintf(stderr, "tavos: the dictionary is served at %s%s\n", base_url(place.host, cmd.listen_port).c_str(),
                 START_PAGE);
  }
  finish(server, tray.run_until_stopped());
}

}  // namespace

int app_main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the blocked stop signals and the
  // signals reach the main thread only, through the stop channel.
  platform::StopRequests stop;

  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  const CommandLine cmd = parse_command_line(words);
  if (std::optional<int> status = settle_command_line(cmd)) return *status;
  if (!stop.is_open()) return fail("cannot set up the stop signals: %s", std::strerror(errno));

  Served place;
  place.program_path = resolve_program_path(argc > 0 ? argv[0] : nullptr);
  // One copy serves a dictionary: the lock belongs to the directory, whatever path led to it.
  place.data_dir = platform::absolute_path(cmd.data_dir.empty() ? "." : cmd.data_dir);
  const platform::UniqueFd data_dir_fd = platform::open_directory(place.data_dir.c_str());
  if (!data_dir_fd.valid()) return fail("cannot open the dictionary directory %s", place.data_dir.c_str());
  platform::InstanceLock instance = platform::InstanceLock::acquire(data_dir_fd.get());
  switch (instance.state()) {
    case platform::InstanceLock::State::held_elsewhere: return hand_over(place.data_dir, instance, cmd);
    case platform::InstanceLock::State::unavailable:
      return fail("cannot take the lock that keeps a second copy from serving (%s)", instance.path().c_str());
    case platform::InstanceLock::State::acquired: break;
  }
  place.host = start_page_host(cmd.listen_address);
  instance.write_address(cmd.listen_port, place.host);
  // The lock is held as long as the program serves: serve returns only when it cannot.
  return serve(cmd, stop, place);
}

}  // namespace app
