// config_server_test.cpp - the configuration as the running program applies it: link rewriting,
// reloads after edits, the end of the program when its own file is gone.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>

#include "config/link_rewrite.h"
#include "support/server.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Client;
using testsupport::eventually;
using testsupport::http_get;
using testsupport::Response;
using testsupport::Server;
using testsupport::TempDir;

const std::string ONLINE(config::online_base_url);

// The replacement for a configured base `base` (already ending in "/").
std::string replacement_for(const std::string& base) {
  return std::string(ONLINE.size() - base.size() - 1, ' ') + "\"" + base;
}

std::string server_log(const Server& server) { return testsupport::read_file(server.temp_dir() + "/../server.log"); }

// Replaces "config" in one step, so that a reload reads either the old file or the new one whole.
void replace_config(const TempDir& dir, const std::string& text) {
  dir.write("config.new", text);
  fs::rename(dir.path() + "/config.new", dir.path() + "/config");
}

TEST(ConfigServer, RewritesLinksKeepingTheContentLength) {
  TempDir dir;
  dir.write("config", "# the local copy\n/d\n");
  const std::string page = "<a href=" + ONLINE + "art/a.html\">a</a> <a href=" + ONLINE + "b.html\">b</a>\n";
  dir.write("art/x.html", page);
  Server server(dir.path());
  ASSERT_TRUE(server.start());

  Response r = http_get(server.port(), "/art/x.html");
  ASSERT_EQ(r.status, 200) << server_log(server);
  const std::string d = replacement_for("/d/");
  EXPECT_EQ(r.body, "<a href=" + d + "art/a.html\">a</a> <a href=" + d + "b.html\">b</a>\n");
  EXPECT_EQ(r.header("Content-Length"), std::to_string(page.size()));
}

TEST(ConfigServer, EditingTheConfigChangesTheNextResponses) {
  TempDir dir;
  dir.write("one/x.html", "ONE");
  dir.write("two/x.html", "TWO");
  dir.write("config", "a=one\n");
  Server server(dir.path());
  ASSERT_TRUE(server.start());
  ASSERT_EQ(http_get(server.port(), "/a/x.html").body, "ONE");

  // Edited in place, the way an editor without a backup file saves.
  dir.write("config", "a=two\n");
  EXPECT_TRUE(eventually([&] { return http_get(server.port(), "/a/x.html").body == "TWO"; }));

  fs::remove(dir.path() + "/config");
  EXPECT_TRUE(eventually([&] { return http_get(server.port(), "/a/x.html").status == 404; }));

  replace_config(dir, "a=one\n");
  EXPECT_TRUE(eventually([&] { return http_get(server.port(), "/a/x.html").body == "ONE"; }));
  EXPECT_TRUE(server.running());
}

TEST(ConfigServer, EndsWithStatusZeroOnceItsOwnFileIsGone) {
  struct Case {
    const char* name;
    bool in_workdir;
  };
  const Case cases[] = {
      {"program in its working directory: the deletion is the change", true},
      {"program elsewhere: the next change in the working directory", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir elsewhere;
    dir.write("x.html", "X");
    const std::string copy = (c.in_workdir ? dir.path() : elsewhere.path()) + "/tavos-copy";
    fs::copy_file(TAVOS_BINARY, copy);
    fs::permissions(copy, fs::perms::owner_exec, fs::perm_options::add);

    Server server(dir.path());
    Server::Options options;
    options.binary = copy;
    ASSERT_TRUE(server.start(options));
    // A served request means the accept thread, and so the watch, has been set up.
    ASSERT_EQ(http_get(server.port(), "/x.html").body, "X") << server_log(server);

    fs::remove(copy);
    if (!c.in_workdir) {
      // Nothing in the working directory has changed yet: the program serves on.
      EXPECT_EQ(http_get(server.port(), "/x.html").body, "X");
      dir.write("touched.txt", "t");
    }
    EXPECT_EQ(server.wait_exit(10s), std::optional<int>(0)) << server_log(server);
  }
}

// A "config" that is a device is not read: at start the program serves at once and says so in one
// line; linked there while it runs, the watcher goes on, and the next edit is loaded. (A device used
// to be read for ever, at 100 % CPU.)
TEST(ConfigServer, AConfigThatIsADeviceIsNotRead) {
  TempDir dir;
  dir.write("index.ind", "");
  dir.write("one/x.html", "ONE");
  const std::string config = dir.path() + "/config";
  fs::create_symlink("/dev/zero", config);
  Server server(dir.path());
  ASSERT_TRUE(server.start()) << server.log();
  const std::string said =
      "tavos: " + fs::canonical(dir.path()).string() + "/config is not a regular file: it is not read\n";
  EXPECT_EQ(server.log(), said);
  EXPECT_EQ(http_get(server.port(), "/one/x.html").body, "ONE");

  replace_config(dir, "a=one\n");
  EXPECT_TRUE(eventually([&] { return http_get(server.port(), "/a/x.html").body == "ONE"; }));

  // Linked to the device while running: no aliases, said once more however often it is reloaded.
  fs::remove(config);
  fs::create_symlink("/dev/zero", config);
  EXPECT_TRUE(eventually([&] { return http_get(server.port(), "/a/x.html").status == 404; }));
  dir.write("touched.txt", "t");
  dir.write("touched.txt", "tt");
  replace_config(dir, "a=one\n");
  EXPECT_TRUE(eventually([&] { return http_get(server.port(), "/a/x.html").body == "ONE"; }));
  EXPECT_EQ(server.log(), said + said);
  EXPECT_EQ(server.stop(), 0);
}

// A dictionary replaced as a whole, by any of the usual ways, is served in place of the old one,
// its configuration included, and later edits in it are seen: also when the program runs inside it
// (its working directory holds the old one open, so that its own deletion is never reported).
TEST(ConfigServer, ServesADataDirectoryThatIsReplacedWhole) {
  struct Case {
    const char* name;
    bool as_working_dir;  // run inside the dictionary instead of naming it with -d
    bool by_link;         // the data path is a symbolic link to the dictionary
    std::function<void(const std::string& dict, const std::string& fresh)> replace;
  };
  auto fill = [](const std::string& d, const std::string& page) {
    testsupport::write_file(d + "/Tavo.html", page);
    testsupport::write_file(d + "/config", "a=pages\n");
    fs::create_directories(d + "/pages");
    fs::create_directories(d + "/other");
    testsupport::write_file(d + "/pages/x.html", "X");
    testsupport::write_file(d + "/pages/y.html", "Y");
    testsupport::write_file(d + "/other/y.html", "OTHER");
  };
  const Case cases[] = {
      {"removed and made again", false, false,
       [&](const std::string& dict, const std::string&) {
         fs::remove_all(dict);
         fs::create_directory(dict);
         fill(dict, "NEW");
       }},
      {"removed and made again around the program", true, false,
       [&](const std::string& dict, const std::string&) {
         fs::remove_all(dict);
         fs::create_directory(dict);
         fill(dict, "NEW");
       }},
      {"moved away, a new one moved in", false, false,
       [&](const std::string& dict, const std::string& fresh) {
         fill(fresh, "NEW");
         fs::rename(dict, dict + ".old");
         fs::rename(fresh, dict);
       }},
      {"exchanged with a new one", true, false,
       [&](const std::string& dict, const std::string& fresh) {
         fill(fresh, "NEW");
         ASSERT_EQ(::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, dict.c_str(), RENAME_EXCHANGE), 0);
       }},
      {"a link turned to a new one", false, true,
       [&](const std::string& dict, const std::string& fresh) {
         fill(fresh, "NEW");
         fs::create_symlink(fresh, dict + ".link");
         fs::rename(dict + ".link", dict);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const std::string dict = root.path() + "/dict";
    const std::string fresh = root.path() + "/fresh";
    const std::string first = c.by_link ? root.path() + "/first" : dict;
    fs::create_directories(first);
    fs::create_directories(fresh);
    testsupport::write_file(first + "/Tavo.html", "OLD");
    testsupport::write_file(first + "/index.ind", "");
    if (c.by_link) fs::create_symlink(first, dict);

    Server server(c.as_working_dir ? dict : root.path());
    Server::Options options;
    if (!c.as_working_dir) options.args = {"-d", dict};
    ASSERT_TRUE(server.start(options)) << server.log();
    ASSERT_EQ(http_get(server.port(), "/Tavo.html").body, "OLD");

    c.replace(dict, fresh);
    EXPECT_TRUE(eventually([&] { return http_get(server.port(), "/Tavo.html").body == "NEW"; })) << server.log();
    EXPECT_TRUE(eventually([&] { return http_get(server.port(), "/a/x.html").body == "X"; }));
    // The new one is watched: an edit of its configuration is loaded.
    testsupport::write_file(dict + "/config", "a=other\n");
    EXPECT_TRUE(eventually([&] { return http_get(server.port(), "/a/y.html").body == "OTHER"; }));
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.stop(), 0);
  }
}

// Makes a sanitizer in the program end it at its first report, so that the test sees it.
void halt_program_on_sanitizer_report() {
  for (const char* name : {"TSAN_OPTIONS", "ASAN_OPTIONS"}) {
    const char* old = std::getenv(name);
    std::string value = std::string(old != nullptr ? old : "") + " halt_on_error=1";
    ::setenv(name, value.c_str(), 1);
  }
}

// Requests are answered while "config" is replaced again and again; every answer comes from one
// whole configuration, the old one or the new one: the alias and the link base always agree.
TEST(ConfigReloadServer, AnswersWithTheOldOrTheNewConfigWhileReloading) {
  halt_program_on_sanitizer_report();
  TempDir dir;
  dir.write("one/x.html", "ONE" + ONLINE);
  dir.write("two/x.html", "TWO" + ONLINE);
  const std::string configs[2] = {"a=one\n/one\n", "a=two\n/two\n"};
  const std::string answers[2] = {"ONE" + replacement_for("/one/"), "TWO" + replacement_for("/two/")};
  replace_config(dir, configs[0]);
  Server server(dir.path());
  ASSERT_TRUE(server.start());

  constexpr int READERS = 3;
  constexpr int MAX_REQUESTS_PER_READER = 100000;
  constexpr int MIN_WRITES = 200;
  constexpr int MIN_REQUESTS = 600;
  constexpr int MAX_WRITES = 5000;
  std::atomic<bool> done{false};
  std::atomic<int> requests{0};
  std::atomic<int> wrong{0};
  std::atomic<int> seen[2] = {0, 0};
  std::vector<std::string> first_wrong(READERS);

  std::vector<std::thread> readers;
  for (int i = 0; i < READERS; ++i) {
    readers.emplace_back([&, i] {
      Client client(server.port());
      for (int n = 0; n < MAX_REQUESTS_PER_READER && !done; ++n) {
        client.send("GET /a/x.html HTTP/1.1\r\nHost: localhost\r\n\r\n");
        Response r = client.read_response();
        ++requests;
        if (r.status != 200 || (r.body != answers[0] && r.body != answers[1])) {
          first_wrong[i] = std::to_string(r.status) + " " + r.body;
          ++wrong;
          return;
        }
        ++seen[r.body == answers[0] ? 0 : 1];
      }
    });
  }
  int writes = 0;
  for (; writes < MAX_WRITES && !(writes >= MIN_WRITES && requests >= MIN_REQUESTS) && wrong == 0; ++writes) {
    replace_config(dir, configs[(writes + 1) % 2]);
  }
  done = true;
  for (std::thread& t : readers) t.join();
  RecordProperty("config_writes", writes);
  RecordProperty("answers_one", seen[0].load());
  RecordProperty("answers_two", seen[1].load());

  EXPECT_EQ(wrong, 0) << first_wrong[0] << first_wrong[1] << first_wrong[2] << server_log(server);
  EXPECT_TRUE(server.running()) << server_log(server);
  // The last configuration written is the one in force once the reloads have settled.
  const std::string& last = answers[writes % 2];
  EXPECT_TRUE(eventually([&] { return http_get(server.port(), "/a/x.html").body == last; }));
}

}  // namespace
