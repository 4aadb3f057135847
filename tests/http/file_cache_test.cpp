// Black-box tests of what the server holds of the files it has read: files deleted or replaced are
// let go, a file cut short under a send never goes out as a complete answer, and a low descriptor
// limit costs speed, never answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/link_rewrite.h"
#include "support/http_bytes.h"
#include "support/server.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Client;
using testsupport::Response;
using testsupport::Server;
using testsupport::TempDir;
using namespace std::chrono_literals;

using testsupport::eventually;
using testsupport::get_request;
using testsupport::ok_head;

// The descriptors and mappings of process `pid` that name a removed file below `dir`, one per line.
std::string held_removed_files(pid_t pid, const std::string& dir) {
  std::string held;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(proc + "/fd", ec)) {
    std::error_code link_ec;
    const std::string target = fs::read_symlink(entry.path(), link_ec).string();
    if (target.starts_with(dir + "/") && target.ends_with(" (deleted)")) held += "fd " + target + "\n";
  }
  std::istringstream maps(testsupport::read_file(proc + "/maps"));
  for (std::string line; std::getline(maps, line);) {
    if (line.find(" " + dir + "/") != std::string::npos && line.ends_with(" (deleted)")) held += "map " + line + "\n";
  }
  return held;
}

// A large file is let go once it is removed, and so is a page replaced by rename, as soon as the
// server sees the directory change: nobody has to ask for them again.
TEST(FileCacheRelease, RemovedAndReplacedFilesAreLetGoWhenTheDirectoryChanges) {
  TempDir data;
  data.write("a.html", "<p>a</p>");
  data.write("big.html", std::string(64 << 20, 'x'));
  Server server(data.path());
  ASSERT_TRUE(server.start());
  Client client(server.port());
  ASSERT_TRUE(client.send(get_request("/big.html") + get_request("/a.html")));
  EXPECT_EQ(client.read_response(30s).body.size(), std::size_t{64 << 20});
  EXPECT_EQ(client.read_response().body, "<p>a</p>");

  fs::remove(data.path() + "/big.html");
  testsupport::write_file(data.path() + "/a.html.new", "<p>A</p>");
  fs::rename(data.path() + "/a.html.new", data.path() + "/a.html");
  std::string held;
  EXPECT_TRUE(eventually([&] { return (held = held_removed_files(server.pid(), data.path())).empty(); }, 5s)) << held;

  ASSERT_TRUE(client.send(get_request("/a.html") + get_request("/big.html")));
  EXPECT_EQ(client.read_response().body, "<p>A</p>");
  EXPECT_EQ(client.read_response().status, 404);
  EXPECT_TRUE(server.running());
}

// A file with links to rewrite is cut short again and again while it is being sent: an answer is
// either whole, without a NUL byte (the file before or after the cut), or no answer, the connection
// closed. Cuts fall at steps through the first quarter of the time one whole answer takes (most of it
// is the transfer), so some land in the copy.
TEST(FileCacheCutShort, AFileCutShortUnderItsCopyIsNeverAnsweredAsComplete) {
  constexpr std::size_t SIZE = 64 << 20;
  constexpr std::size_t CUT_TO = 4096;
  constexpr int ATTEMPTS = 12;
  TempDir data;
  data.write("config", "/local\n");
  std::string content = "<a href=" + std::string(config::online_base_url) + "x.html\">x</a>";
  content += std::string(SIZE - content.size(), 'x');
  const std::string path = data.path() + "/big.html";
  testsupport::write_file(path, content);
  Server server(data.path());
  ASSERT_TRUE(server.start());

  // How long one whole answer takes, from the request to its last byte.
  auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(testsupport::http_get(server.port(), "/big.html").body.size(), SIZE);
  const auto whole = std::chrono::steady_clock::now() - begin;

  int closed = 0;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    testsupport::write_file(path, content);
    Client client(server.port());
    ASSERT_TRUE(client.send(get_request("/big.html")));
    std::this_thread::sleep_for(whole * attempt / (4 * ATTEMPTS));
    ASSERT_EQ(::truncate(path.c_str(), CUT_TO), 0);
    Response r = client.read_response(30s);
    if (r.status == 0) {
      ++closed;
      continue;
    }
    ASSERT_EQ(r.status, 200);
    ASSERT_TRUE(r.body.size() == SIZE || r.body.size() == CUT_TO) << r.body.size();
    ASSERT_EQ(r.body.find('\0'), std::string::npos)
        << "attempt " << attempt << ": NUL bytes at " << r.body.find('\0') << " of " << r.body.size();
  }
  std::printf("cut short under a send and closed: %d of %d\n", closed, ATTEMPTS);

  // The file whole again: served whole, whatever the cuts left behind.
  testsupport::write_file(path, content);
  Response r = testsupport::http_get(server.port(), "/big.html");
  EXPECT_EQ(r.body.size(), SIZE);
  EXPECT_EQ(r.body.find('\0'), std::string::npos);
  EXPECT_TRUE(server.running());
}

// Three-letter names for article files: "aaa", "aab", ...
std::string letters(int i) { return {char('a' + i / 676 % 26), char('a' + i / 26 % 26), char('a' + i % 26)}; }

std::string word(int i) {
  std::string digits = std::to_string(i);
  return "w" + std::string(3 - digits.size(), '0') + digits;
}

// Under a descriptor limit of 64 the server answers every search, each from an article file of its
// own, and every large file, on more connections at once than it then takes.
TEST(FileCacheDescriptors, ALowDescriptorLimitLosesNoAnswer) {
  constexpr int FILES = 300;
  constexpr int CLIENTS = 50;
  constexpr int SEARCHES_PER_CLIENT = 10;
  TempDir data;
  std::string index;
  for (int i = 0; i < FILES; ++i) {
    data.write(letters(i) + ".html", "<dl><dt>" + word(i) + "</dt><dd>end-of-" + word(i) + "</dd></dl>\n");
    index += word(i) + " 1" + letters(i) + "0\n";
  }
  data.write("index.ind", index);
  const std::string large(100 * 1024, 'L');
  data.write("large.css", large);
  Server server(data.path());
  Server::Options options;
  options.binary = "/usr/bin/prlimit";
  options.args = {"--nofile=64:64", TAVOS_BINARY};
  if (!fs::exists(options.binary)) GTEST_SKIP() << "prlimit is not installed";
  ASSERT_TRUE(server.start(options)) << server.log();

  std::atomic<int> answered{0};
  std::vector<std::string> wrong(CLIENTS);
  std::vector<std::thread> clients;
  for (int c = 0; c < CLIENTS; ++c) {
    clients.emplace_back([&, c] {
      Client client(server.port());
      for (int n = 0; n < SEARCHES_PER_CLIENT; ++n) {
        const std::string w = word((c * SEARCHES_PER_CLIENT + n) % FILES);
        if (!client.send(get_request("/?s=" + w + "&v=on") + get_request("/large.css"))) {
          wrong[c] = "send failed";
          return;
        }
        Response page = client.read_response(30s);
        if (page.status != 200 || page.body.find("end-of-" + w + "<") == std::string::npos) {
          wrong[c] = "search " + w + ": " + page.head + page.body.substr(0, 300);
          return;
        }
        Response file = client.read_response(30s);
        if (file.head + file.body != ok_head(large.size(), "text/css") + large) {
          wrong[c] = "large file after " + w + ": " + file.head;
          return;
        }
        ++answered;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  for (int c = 0; c < CLIENTS; ++c) EXPECT_EQ(wrong[c], "") << "client " << c;
  EXPECT_EQ(answered, CLIENTS * SEARCHES_PER_CLIENT);
  std::printf("searches answered under a limit of 64 descriptors: %d of %d\n", answered.load(),
              CLIENTS * SEARCHES_PER_CLIENT);
  EXPECT_TRUE(server.running()) << server.log();
}

}  // namespace
