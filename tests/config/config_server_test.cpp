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
