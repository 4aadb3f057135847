// Start-up and stop: the command line, the single running copy, the exit statuses.
#include "app/lifecycle.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/instance_lock.h"
#include "support/server.h"
#include "support/wait.h"

namespace {

using testsupport::Server;
using testsupport::TempDir;
using namespace std::chrono_literals;

TEST(ParseCommandLine, ReadsPortsLikePercentDTheLaunchFlagTheDirectoryThePeerLimitAndTheAddress) {
  struct Case {
    std::vector<std::string> words;
    int port;
    bool launch;
    bool valid;
    std::string dir;
    std::string error;  // the usage error; "" for a command line that is understood
    int peer_limit = 64;
    std::string listen = "0.0.0.0";
  };
  const std::string no_address = "option \"--listen\" needs an IPv4 or IPv6 address";
  const Case cases[] = {
      {{}, 9999, true, true, "", ""},
      {{"-s", "8080"}, 8080, false, true, "", ""},
      {{"8080", "8081"}, 8081, true, true, "", ""},  // the last number wins
      {{"abc"}, 9999, true, true, "", ""},           // a bare word that is no number is ignored
      {{" 42x"}, 42, true, true, "", ""},            // leading blanks, digits up to the first other byte
      {{"+7"}, 7, true, true, "", ""},
      {{"70000"}, 9999, true, false, "", ""},  // no TCP port: the program refuses to start
      {{"0"}, 9999, true, false, "", ""},
      {{" -1"}, 9999, true, false, "", ""},
      {{"99999999999999999999"}, 9999, true, false, "", ""},
      {{"70000", "8000"}, 8000, true, true, "", ""},
      {{"-d", "/srv/dict", "8080"}, 8080, true, true, "/srv/dict", ""},
      {{"--dir", "a b", "-s"}, 9999, false, true, "a b", ""},
      {{"--dir=/x", "-d", "/y"}, 9999, true, true, "/y", ""},  // the last directory wins
      {{"-d", "-s"}, 9999, true, true, "-s", ""},              // the word after -d is the directory
      {{"-d"}, 9999, true, true, "", "option \"-d\" needs a directory"},
      {{"--dir", ""}, 9999, true, true, "", "option \"--dir\" needs a directory"},
      {{"--dir="}, 9999, true, true, "", "option \"--dir\" needs a directory"},
      {{"-S"}, 9999, true, true, "", "unknown option \"-S\""},
      {{"-1"}, 9999, true, true, "", "unknown option \"-1\""},
      {{"--port", "80"}, 80, true, true, "", "unknown option \"--port\""},
      {{"-"}, 9999, true, true, "", "unknown option \"-\""},
      {{"-x", "-y"}, 9999, true, true, "", "unknown option \"-x\""},  // the first one is told
      {{"--peer-limit", "128", "8080"}, 8080, true, true, "", "", 128},
      {{"--peer-limit=1"}, 9999, true, true, "", "", 1},
      {{"--peer-limit", "1024"}, 9999, true, true, "", "", 1024},
      {{"--peer-limit", "1025"}, 9999, true, true, "", "option \"--peer-limit\" needs a number from 1 to 1024"},
      {{"--peer-limit=0"}, 9999, true, true, "", "option \"--peer-limit\" needs a number from 1 to 1024"},
      {{"--peer-limit"}, 9999, true, true, "", "option \"--peer-limit\" needs a number from 1 to 1024"},
      {{"--peer-limit", "many"}, 9999, true, true, "", "option \"--peer-limit\" needs a number from 1 to 1024"},
      {{"--listen", "127.0.0.1", "8080"}, 8080, true, true, "", "", 64, "127.0.0.1"},
      {{"--listen=::1"}, 9999, true, true, "", "", 64, "[::1]"},
      {{"--listen", "::"}, 9999, true, true, "", "", 64, "[::]"},
      {{"--listen", "2001:db8::7", "--listen", "10.1.2.3"}, 9999, true, true, "", "", 64, "10.1.2.3"},
      {{"--listen", "localhost"}, 9999, true, true, "", no_address},  // a name is no address
      {{"--listen", "127.1"}, 9999, true, true, "", no_address},      // nor a shorthand
      {{"--listen", " 127.0.0.1"}, 9999, true, true, "", no_address},
      {{"--listen", "[::1]"}, 9999, true, true, "", no_address},
      {{"--listen", "fe80::1%lo"}, 9999, true, true, "", no_address},
      {{"--listen", "127.0.0.256"}, 9999, true, true, "", no_address},
      {{"--listen"}, 9999, true, true, "", no_address},
      {{"--listen="}, 9999, true, true, "", no_address},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    app::CommandLine cmd = app::parse_command_line(c.words);
    EXPECT_EQ(cmd.listen_port, c.port);
    EXPECT_EQ(cmd.launch_flag, c.launch);
    EXPECT_EQ(cmd.port_valid, c.valid);
    EXPECT_EQ(cmd.data_dir, c.dir);
    EXPECT_EQ(cmd.usage_error, c.error);
    EXPECT_EQ(cmd.peer_limit, c.peer_limit);
    EXPECT_EQ(platform::url_host(cmd.listen_address), c.listen);
  }
}

// A port must be a number throughout: blanks before it and a sign are read as "%d" reads them (and a
// number out of range is refused later, with status 1), anything after the digits is a usage error.
TEST(ParseCommandLine, APortThatIsNotWhollyANumberIsAUsageError) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  const Case cases[] = {
      {{"8080"}, ""},
      {{" 8080"}, ""},
      {{"+7"}, ""},
      {{" -5"}, ""},    // a number: refused as no TCP port, not as a typing error
      {{"70000"}, ""},  // likewise
      {{"abc"}, "\"abc\" is not a port number"},
      {{" 20003x"}, "\" 20003x\" is not a port number"},
      {{"8080 "}, "\"8080 \" is not a port number"},
      {{""}, "\"\" is not a port number"},
      {{"+"}, "\"+\" is not a port number"},
      {{"8080", "x", "y"}, "\"x\" is not a port number"},  // the first one is told
      {{"-d", "abc", "8080"}, ""},                         // a directory, not a port
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    EXPECT_EQ(app::parse_command_line(c.words).port_error, c.error);
  }
}

// The reason in a log that must hold exactly one line, "tavos: " and the reason; "" otherwise.
std::string one_line_why(const std::string& log) {
  const std::string prefix = "tavos: ";
  if (log.rfind(prefix, 0) != 0 || log.empty() || log.back() != '\n') return "";
  std::string why = log.substr(prefix.size(), log.size() - prefix.size() - 1);
  return why.find('\n') == std::string::npos ? why : "";
}

// The body of a GET for `path` sent from `address` to `address` on `port`; nullopt when no
// connection could be made there.
std::optional<std::string> get_at(const std::string& address, int port, const std::string& path) {
  testsupport::Client client(port, address, address);
  if (!client.connected()) return std::nullopt;
  client.send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
  return client.read_response().body;
}

struct ListenCase {
  std::vector<std::string> args;
  std::vector<std::string> reached;
  std::vector<std::string> not_reached;
  std::string start_host;  // in the start page's URL
};

class Lifecycle : public ::testing::Test {
 protected:
  // The opener runs detached from the program: wait (bounded) until it has recorded `count` calls.
  static std::vector<std::string> wait_for_opened(const Server& server, std::size_t count) {
    testsupport::eventually([&] { return server.opened_urls().size() >= count; }, 3s);
    return server.opened_urls();
  }
  void check_listen(const ListenCase& c);
  TempDir data_;
};

TEST_F(Lifecycle, StopSignalsEndTheProgramWithStatusZero) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    Server server(data_.path());
    ASSERT_TRUE(server.start());
    ::kill(server.pid(), sig);
    EXPECT_EQ(server.wait_exit(5s), 0);
  }
}

TEST_F(Lifecycle, OpensTheStartPageUnlessToldNotTo) {
  Server server(data_.path());
  Server::Options options;
  options.no_launch = false;
  ASSERT_TRUE(server.start(options));
  EXPECT_EQ(wait_for_opened(server, 1),
            std::vector<std::string>{"http://localhost:" + std::to_string(server.port()) + "/Tavo.html"});
  EXPECT_EQ(server.stop(), 0);

  Server quiet(data_.path());
  ASSERT_TRUE(quiet.start());
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(quiet.opened_urls().empty());
}

TEST_F(Lifecycle, ASecondCopyHandsOverToTheRunningOne) {
  Server first(data_.path());
  ASSERT_TRUE(first.start());
  Server second(data_.path(), first);
  Server::Options options;
  options.no_launch = false;
  ASSERT_TRUE(second.start(options, /*wait_ready=*/false));
  EXPECT_EQ(second.wait_exit(5s), 0);
  EXPECT_EQ(wait_for_opened(first, 1),
            std::vector<std::string>{"http://localhost:" + std::to_string(first.port()) + "/Tavo.html"});
  EXPECT_TRUE(first.running());

  // With -s the second copy just ends.
  Server silent(data_.path(), first);
  ASSERT_TRUE(silent.start(Server::Options{}, false));
  EXPECT_EQ(silent.wait_exit(5s), 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(first.opened_urls().size(), 1u);
}

// One copy serves a dictionary: two directories are served at once, and a start for one that is
// served, by any path that leads to it, hands over to its copy and says so in one line.
TEST_F(Lifecycle, EachDictionaryHasItsOwnCopy) {
  TempDir other, elsewhere;
  data_.write("Tavo.html", "<p>mia</p>");
  other.write("Tavo.html", "<p>alia</p>");
  Server first(data_.path());
  ASSERT_TRUE(first.start());
  Server second(other.path(), first);  // the same user, the same runtime directory
  ASSERT_TRUE(second.start()) << second.log();
  EXPECT_EQ(testsupport::http_get(first.port(), "/Tavo.html").body, "<p>mia</p>");
  EXPECT_EQ(testsupport::http_get(second.port(), "/Tavo.html").body, "<p>alia</p>");

  std::error_code error;
  std::filesystem::create_directory_symlink(data_.path(), elsewhere.path() + "/ligilo", error);
  ASSERT_FALSE(error) << error.message();
  const std::string first_url = "http://localhost:" + std::to_string(first.port()) + "/";
  const std::string second_url = "http://localhost:" + std::to_string(second.port()) + "/";
  struct Case {
    std::string workdir;
    std::vector<std::string> args;
    bool launch;
    std::string said;
  };
  const Case cases[] = {
      {elsewhere.path(),
       {"-d", "ligilo"},
       true,
       elsewhere.path() + "/ligilo is already served at " + first_url + "; opening its start page"},
      {other.path(), {}, false, other.path() + " is already served at " + second_url},
      {elsewhere.path(),
       {"--dir", other.path()},
       true,
       other.path() + " is already served at " + second_url + "; opening its start page"},
  };
  std::vector<std::string> opened;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    Server third(c.workdir, first);
    Server::Options options;
    options.args = c.args;
    options.no_launch = !c.launch;
    ASSERT_TRUE(third.start(options, /*wait_ready=*/false));
    EXPECT_EQ(third.wait_exit(5s), 0);
    EXPECT_EQ(third.log(), "tavos: " + c.said + "\n");
    const std::string url = c.said.substr(c.said.find("http://"), first_url.size());
    if (c.launch) opened.push_back(url + "Tavo.html");
    EXPECT_EQ(wait_for_opened(first, opened.size()), opened);
  }
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(second.running());
}

TEST_F(Lifecycle, ATakenPortEndsWithStatusOne) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);

  Server server(data_.path());
  Server::Options options;
  options.add_port = false;
  options.args = {std::to_string(ntohs(addr.sin_port))};
  ASSERT_TRUE(server.start(options, false));
  EXPECT_EQ(server.wait_exit(5s), 1);
  EXPECT_EQ(one_line_why(server.log()),
            "cannot listen on port " + std::to_string(ntohs(addr.sin_port)) + ": Address already in use");
  ::close(fd);

  // The lock went with the failed copy: the next start serves.
  Server next(data_.path(), server);
  ASSERT_TRUE(next.start());
}

TEST_F(Lifecycle, RestartsOnThePortItJustLeft) {
  Server first(data_.path());
  ASSERT_TRUE(first.start());
  const int port = first.port();
  {
    // A served keep-alive connection that the server ends leaves its side in TIME_WAIT.
    testsupport::Client client(port);
    client.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.read_response().status, 404);
    EXPECT_EQ(first.stop(), 0);
  }
  Server second(data_.path(), first);
  Server::Options options;
  options.add_port = false;
  options.args = {std::to_string(port)};
  ASSERT_TRUE(second.start(options, false));
  EXPECT_FALSE(second.wait_exit(std::chrono::milliseconds(300)));  // still running: it listens
}

TEST_F(Lifecycle, HelpVersionBadPortsAndUnknownOptions) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string why;  // the first line on stderr of a failed start
  };
  const std::string usage = "Usage: tavos [-s] [-d DIR] [--listen ADDR] [--peer-limit N] [PORT]\n";
  const Case cases[] = {
      {{"--help"}, 0, ""},
      {{"--version"}, 0, ""},
      {{"70000"}, 1, "\"70000\" is not a TCP port (1 to 65535)"},
      {{"0"}, 1, "\"0\" is not a TCP port (1 to 65535)"},
      {{"8080", " -5"}, 1, "\" -5\" is not a TCP port (1 to 65535)"},
      {{"-d", data_.path() + "/missing", "8080"},
       1,
       "cannot open the dictionary directory " + data_.path() + "/missing"},
      {{"8080", "-5"}, 2, "unknown option \"-5\""},
      {{"--help", "-x"}, 2, "unknown option \"-x\""},
      {{"--dir"}, 2, "option \"--dir\" needs a directory"},
      {{"--listen", "localhost", "8080"}, 2, "option \"--listen\" needs an IPv4 or IPv6 address"},
      // 192.0.2.0/24 is for documentation: no machine has it.
      {{"--listen", "192.0.2.1", "8080"}, 1, "cannot listen on 192.0.2.1 port 8080: Cannot assign requested address"},
      {{"abc"}, 2, "\"abc\" is not a port number"},
      {{" 20003x"}, 2, "\" 20003x\" is not a port number"},
      {{"-x", "abc"}, 2, "unknown option \"-x\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Server server(data_.path());
    Server::Options options;
    options.add_port = false;
    options.no_launch = false;
    options.args = c.args;
    ASSERT_TRUE(server.start(options, false));
    EXPECT_EQ(server.wait_exit(5s), c.status);
    const std::string log = server.log();
    if (c.status == 0) {
      EXPECT_EQ(log.find("Usage: tavos"), c.args[0] == "--help" ? 0u : std::string::npos);
    } else if (c.status == 1) {
      EXPECT_EQ(one_line_why(log), c.why);
    } else {
      // Why, then the usage line.
      EXPECT_EQ(log, "tavos: " + c.why + "\n" + usage);
    }
  }
}

// With --dir the working directory does not matter: the pages, the searches and the configuration
// come from the directory named.
TEST_F(Lifecycle, ServesTheDirectoryNamedByDir) {
  TempDir elsewhere;
  data_.write("Tavo.html", "<p>saluton</p>");
  data_.write("config", "alias=art\n");
  data_.write("art/kato.html", "kato");
  for (const char* flag : {"-d", "--dir"}) {
    SCOPED_TRACE(flag);
    Server server(elsewhere.path());
    Server::Options options;
    options.args = {flag, data_.path()};
    ASSERT_TRUE(server.start(options));
    EXPECT_EQ(testsupport::http_get(server.port(), "/Tavo.html").body, "<p>saluton</p>");
    EXPECT_EQ(testsupport::http_get(server.port(), "/alias/kato.html").body, "kato");
    EXPECT_EQ(server.stop(), 0);
  }
}

// --listen keeps the program to the address given: it is reached there and nowhere else, its start
// page is opened where the browser reaches it, and a second start hands over to that page.
void Lifecycle::check_listen(const ListenCase& c) {
  const std::string data_dir = data_.path();
  SCOPED_TRACE(::testing::PrintToString(c.args));
  Server server(data_dir);
  Server::Options options;
  options.args = c.args;
  options.no_launch = false;
  ASSERT_TRUE(server.start(options)) << server.log();
  for (const std::string& address : c.reached) {
    EXPECT_EQ(get_at(address, server.port(), "/Tavo.html"), "<p>Tavo</p>") << address;
  }
  for (const std::string& address : c.not_reached) {
    EXPECT_EQ(get_at(address, server.port(), "/Tavo.html"), std::nullopt) << address;
  }
  const std::string start_page = "http://" + c.start_host + ":" + std::to_string(server.port()) + "/Tavo.html";
  EXPECT_EQ(wait_for_opened(server, 1), std::vector<std::string>{start_page});

  Server again(data_dir, server);
  ASSERT_TRUE(again.start(options, /*wait_ready=*/false));
  EXPECT_EQ(again.wait_exit(5s), 0);
  EXPECT_EQ(wait_for_opened(server, 2), (std::vector<std::string>{start_page, start_page}));
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(Lifecycle, ListensOnTheIpv4AddressGivenOnly) {
  const ListenCase cases[] = {
      {{}, {"127.0.0.1", "127.0.0.2"}, {}, "localhost"},
      {{"--listen", "127.0.0.1"}, {"127.0.0.1"}, {"127.0.0.2"}, "localhost"},
      // "localhost" names 127.0.0.1 only: any other address is opened as it is.
      {{"--listen", "127.0.0.2"}, {"127.0.0.2"}, {"127.0.0.1"}, "127.0.0.2"},
  };
  data_.write("Tavo.html", "<p>Tavo</p>");
  for (const ListenCase& c : cases) check_listen(c);
}

TEST_F(Lifecycle, ListensOnIpv6) {
  if (!testsupport::has_ipv6_loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback address";
  const ListenCase cases[] = {
      {{"--listen", "::1"}, {"::1"}, {"127.0.0.1"}, "localhost"},
      // :: is every interface of both families.
      {{"--listen", "::"}, {"::1", "127.0.0.1", "127.0.0.2"}, {}, "localhost"},
  };
  data_.write("Tavo.html", "<p>Tavo</p>");
  for (const ListenCase& c : cases) check_listen(c);
}

// Without a usable display the program serves without an icon and never loads the toolkit of the
// icon, nor the X library that tests a display: nothing of them shows in its memory map.
TEST_F(Lifecycle, WithoutAUsableDisplayNoToolkitIsLoaded) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::string said;  // on stderr, one line or nothing
    bool loads_xcb;
  };
  const Case cases[] = {
      {"no display", {}, "", false},
      {"empty names", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, "", false},
      {"an X display nobody serves",
       {{"DISPLAY", ":99999"}},
       "tavos: no tray icon: cannot open the display :99999\n",
       true},
      {"a Wayland display nobody serves",
       {{"WAYLAND_DISPLAY", "wayland-none"}},
       "tavos: no tray icon: cannot connect to the Wayland display wayland-none\n",
       false},
  };
  data_.write("Tavo.html", "<p>Tavo</p>");
  data_.write("index.ind", "");  // a whole dictionary: nothing to say about its index
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server server(data_.path());
    Server::Options options;
    options.env = c.env;
    ASSERT_TRUE(server.start(options));
    EXPECT_EQ(testsupport::http_get(server.port(), "/Tavo.html").body, "<p>Tavo</p>");
    const std::string maps = testsupport::read_file("/proc/" + std::to_string(server.pid()) + "/maps");
    EXPECT_EQ(maps.find("libQt6"), std::string::npos);
    EXPECT_EQ(maps.find("libtavos-tray"), std::string::npos);
    if (!c.loads_xcb) {
      EXPECT_EQ(maps.find("libxcb"), std::string::npos);
    }
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(server.log(), c.said);
  }
}

// True once the process `pid` has its stop channel: the signalfd is made once the stop signals are
// blocked, and from then on the program takes them as a stop. (The blocked mask alone tells
// nothing: the C library and the sanitizers block every signal for a moment now and then.)
bool has_stop_channel(pid_t pid) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(entry.path(), link_ec).string() == "anon_inode:[signalfd]") return true;
  }
  return false;
}

// A stop signal ends the program with status 0 whenever it comes during start-up, even with a
// "config" that never ends (it used to be read for ever, the signal waiting unread).
TEST_F(Lifecycle, AStopSignalEndsTheStartAtEveryStage) {
  data_.write("index.ind", "");
  std::filesystem::create_symlink("/dev/zero", data_.path() + "/config");
  for (auto delay : {0ms, 1ms, 3ms, 10ms, 30ms, 100ms}) {
    SCOPED_TRACE(delay.count());
    Server server(data_.path());
    Server::Options options;
    options.no_launch = false;
    ASSERT_TRUE(server.start(options, /*wait_ready=*/false));
    for (int i = 0; i < 5000 && !has_stop_channel(server.pid()) && server.running(); ++i) {
      std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(delay);
    ::kill(server.pid(), SIGTERM);
    EXPECT_EQ(server.wait_exit(5s), 0) << server.log();
  }
}

// A data directory without its index serves all the same, and says once why searches find nothing.
TEST_F(Lifecycle, SaysOnceWhenTheDictionaryHasNoIndex) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> make;
    bool said;
  };
  const Case cases[] = {
      {"no index.ind", [](const TempDir&) {}, true},
      {"a directory named index.ind",
       [](const TempDir& d) { std::filesystem::create_directory(d.path() + "/index.ind"); }, true},
      {"a link to /dev/zero",
       [](const TempDir& d) { std::filesystem::create_symlink("/dev/zero", d.path() + "/index.ind"); }, true},
      {"an index", [](const TempDir& d) { d.write("index.ind", "kato 1kat0\n"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir data;
    data.write("Tavo.html", "<p>Tavo</p>");
    c.make(data);
    Server server(data.path());
    ASSERT_TRUE(server.start());
    EXPECT_EQ(testsupport::http_get(server.port(), "/Tavo.html").body, "<p>Tavo</p>");
    EXPECT_EQ(testsupport::http_get(server.port(), "/?s=kato&v=on").status, 200);
    EXPECT_EQ(testsupport::http_get(server.port(), "/?s=hundo&v=on").status, 200);
    EXPECT_EQ(server.stop(), 0);
    const std::string dir = std::filesystem::canonical(data.path()).string();
    EXPECT_EQ(server.log(), c.said ? "tavos: " + dir + " has no index.ind: searches will find nothing\n" : "");
  }
}

// A TEMP where no result page can be written is told at start; a search that fails for it is told
// too, once however many fail within a minute. The program serves its pages all the same.
TEST_F(Lifecycle, SaysWhenTempCannotBeWritten) {
  struct Case {
    const char* name;
    std::string temp;
    std::string error;
  };
  data_.write("index.ind", "kato 1kat0\n");
  data_.write("kat.html", "<dl id=\"k\"><dt>kato</dt></dl>");
  data_.write("Tavo.html", "<p>Tavo</p>");
  data_.write("a-file", "");
  const Case cases[] = {
      {"a missing directory", data_.path() + "/missing", "No such file or directory"},
      {"a file", data_.path() + "/a-file", "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server server(data_.path());
    Server::Options options;
    options.env = {{"TEMP", c.temp}};
    ASSERT_TRUE(server.start(options));
    const std::string at_start =
        "tavos: cannot write result pages in " + c.temp + ": " + c.error + ": every search will fail\n";
    EXPECT_EQ(server.log(), at_start);
    EXPECT_EQ(testsupport::http_get(server.port(), "/Tavo.html").status, 200);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(testsupport::http_get(server.port(), "/?s=kato&v=on").status, 404);
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(server.log(),
              at_start + "tavos: a search failed: cannot write its result page in " + c.temp + ": " + c.error + "\n");
  }
}

// Without its runtime directory the program takes the lock in /tmp: a second copy still hands over
// instead of serving beside the first.
TEST_F(Lifecycle, AMissingRuntimeDirectoryStillKeepsOneCopyAndALinkIsNoLock) {
  Server first(data_.path());
  Server::Options options;
  options.env = {{"XDG_RUNTIME_DIR", first.runtime_dir() + "/missing"}};
  ASSERT_TRUE(first.start(options));

  Server second(data_.path(), first);
  options.no_launch = false;
  ASSERT_TRUE(second.start(options, /*wait_ready=*/false));
  EXPECT_EQ(second.wait_exit(5s), 0);
  EXPECT_EQ(wait_for_opened(first, 1),
            std::vector<std::string>{"http://localhost:" + std::to_string(first.port()) + "/Tavo.html"});
  EXPECT_TRUE(first.running());
  EXPECT_EQ(first.stop(), 0);

  // The lock in /tmp is the user's alone.
  const std::string shared_lock = platform::InstanceLock::shared_path(data_.fd());
  struct stat st {};
  ASSERT_EQ(::lstat(shared_lock.c_str(), &st), 0) << shared_lock;
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::getuid());

  // A link planted at the shared lock's place is no lock: the program refuses to run unguarded.
  std::error_code ignored;
  std::filesystem::remove(shared_lock, ignored);
  std::filesystem::create_symlink(data_.path() + "/planted", shared_lock, ignored);
  ASSERT_FALSE(ignored) << ignored.message();
  Server third(data_.path());
  options.no_launch = true;
  EXPECT_TRUE(third.start(options, /*wait_ready=*/false));
  EXPECT_EQ(third.wait_exit(5s), 1);
  EXPECT_NE(one_line_why(third.log()).find("cannot take the lock"), std::string::npos) << third.log();
  EXPECT_FALSE(std::filesystem::exists(data_.path() + "/planted"));  // nothing created through the link
  std::filesystem::remove(shared_lock, ignored);
}

}  // namespace
