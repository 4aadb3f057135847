// Black-box tests of what goes wrong around the server: clients that vanish or send what no client
// should, data files and the configuration changing under running searches, a TEMP that cannot be
// written, a stop while requests run. After each, nothing is lost: every well-formed request gets its
// whole answer, and TEMP holds no result page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/link_rewrite.h"
#include "search/searcher.h"
#include "support/http_bytes.h"
#include "support/server.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Client;
using testsupport::eventually;
using testsupport::get_request;
using testsupport::NOT_FOUND;
using testsupport::ok_head;
using testsupport::Response;
using testsupport::Server;
using testsupport::TempDir;
using namespace std::chrono_literals;

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; pos += what.size()) ++n;
  return n;
}

// A result page that arrived whole: its head, its tail, and as many bytes as its header says.
bool is_whole_page(const Response& r) {
  return r.status == 200 && r.header("Content-Type") == "text/html" && r.body.starts_with("<!DOCTYPE") &&
         r.body.ends_with("</html>\n");
}

std::vector<std::string> result_pages_in(const std::string& dir) {
  std::vector<std::string> pages;
  for (const std::string& name : TempDir::list_dir(dir)) {
    if (name.starts_with("tmpeo")) pages.push_back(name);
  }
  return pages;
}

// A connection may still be searching for a client that has gone: its page is removed once written.
bool no_result_page_stays(const Server& server) {
  return eventually([&] { return result_pages_in(server.temp_dir()).empty(); });
}

// Article files and the index that points at them, built side by side; words are added in the order
// of the index.
class Dictionary {
 public:
  void add(const std::string& word, const std::string& file, const std::string& text) {
    std::string& content = files_[file];
    index_ += word + " 1" + file + std::to_string(content.size()) + "\n";
    content += "<dl><dt>" + word + "</dt><dd>" + text + "</dd></dl>\n";
  }
  const std::string& index() const { return index_; }
  const std::string& file(const std::string& name) { return files_[name]; }
  void write(const TempDir& dir) const {
    for (const auto& [name, content] : files_) dir.write(name + ".html", content);
    dir.write("index.ind", index_);
  }

 private:
  std::map<std::string, std::string> files_;
  std::string index_;
};

// "w000" to "w999".
std::string word(int i) {
  std::string digits = std::to_string(i);
  return "w" + std::string(3 - digits.size(), '0') + digits;
}

// Writes `bytes` to a new file beside `path`, then renames it over `path`: readers see the old file or
// the new one, whole.
void replace_file(const std::string& path, const std::string& bytes) {
  testsupport::write_file(path + ".new", bytes);
  fs::rename(path + ".new", path);
}

// Clients that each send requests on a connection of their own until they are stopped, the server
// closes, or they have sent a bounded number; every answer is checked, and the first wrong one of each
// client is kept.
class Load {
 public:
  // Sends one request on `client` and reads its answer: "" when it was right, else what was wrong.
  using Request = std::function<std::string(Client& client, int client_number)>;
  static constexpr int MAX_REQUESTS_PER_CLIENT = 20000;

  Load(int port, int clients, Request request) : wrong_(clients) {
    for (int i = 0; i < clients; ++i) {
      threads_.emplace_back([this, port, i, request] {
        Client client(port);
        for (int n = 0; n < MAX_REQUESTS_PER_CLIENT && !done_ && client.connected(); ++n) {
          std::string wrong = request(client, i);
          if (!wrong.empty()) {
            wrong_[i] = wrong;
            break;
          }
          ++answers_;
        }
        ++finished_;
      });
    }
  }
  ~Load() { stop(); }

  int answers() const { return answers_; }

  // Waits until `more` answers have come since the call (bounded); false when they did not.
  bool wait_for_answers(int more) {
    const int want = answers_ + more;
    return eventually([&] { return answers_ >= want || finished_ == static_cast<int>(threads_.size()); });
  }

  // Stops the clients; the wrong answers, one line per client that had one.
  std::string stop() {
    done_ = true;
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
    std::string all;
    for (std::size_t i = 0; i < wrong_.size(); ++i) {
      if (!wrong_[i].empty()) all += "client " + std::to_string(i) + ": " + wrong_[i].substr(0, 2000) + "\n";
    }
    return all;
  }

 private:
  std::vector<std::string> wrong_;
  std::vector<std::thread> threads_;
  std::atomic<bool> done_{false};
  std::atomic<int> answers_{0};
  std::atomic<int> finished_{0};
};

std::string describe(const Response& r) { return r.head + r.body; }

// A dictionary of 200 words with long articles, so that a search for all of them makes a result page
// of about half a megabyte, and a large file.
class MisbehavingClients : public ::testing::Test {
 protected:
  static constexpr int WORDS = 200;

  void SetUp() override {
    Dictionary dictionary;
    for (int i = 0; i < WORDS; ++i) dictionary.add(word(i), "art", filler_ + "end-of-" + word(i));
    dictionary.write(data_);
    data_.write("a.html", "<p>a</p>");
    data_.write("large.html", std::string(8 << 20, 'x'));
    ASSERT_TRUE(server_.start());
  }

  // A file request and a search on a new connection get their whole answers.
  void expect_served() {
    Client client(server_.port());
    ASSERT_TRUE(client.send(get_request("/a.html")));
    EXPECT_EQ(describe(client.read_response()), ok_head(8, "text/html") + "<p>a</p>");
    ASSERT_TRUE(client.send(get_request("/?s=w007&v=on")));
    Response r = client.read_response();
    EXPECT_TRUE(is_whole_page(r) && count(r.body, "end-of-") == 1 && count(r.body, "end-of-w007<") == 1) << describe(r);
  }

  const std::string filler_ = [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "teksto ";
    return s;
  }();
  TempDir data_;
  Server server_{data_.path()};
};

TEST_F(MisbehavingClients, LoseNothingForTheNextClient) {
  std::mt19937 random(7);
  std::string garbage(8192, '\0');
  for (char& c : garbage) c = static_cast<char>(random() % 4 == 0 ? 0 : random());
  const std::string huge_head =
      "GET /a.html HTTP/1.1\r\nHost: localhost\r\nX-Filler: " + std::string(1 << 20, 'f') + "\r\n\r\n";
  const std::string search_all = get_request("/?s=w&v=on");

  enum class Leave {
    reset,       // the client resets the connection, unread bytes and all
    close,       // the client closes in order
    half_close,  // the client sends no more, and reads what comes
    stay,        // the client keeps the connection open and silent while the next one is served
  };
  enum class Want {
    nothing,        // the client does not wait for an answer
    closed,         // the server closes without a byte
    page,           // a whole result page without articles, then the end of the connection
    file_then_end,  // the response for /a.html, then the end of the connection
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t read_first;  // bytes the client reads before it leaves
    Leave leave;
    Want want;
  };
  const Case cases[] = {
      {"vanishes mid-head", "GET /a.html HTTP/1.1\r\nHo", 0, Leave::reset, Want::nothing},
      {"closes mid-head of a search", "GET /?s=w&v=on HTTP/1.1\r\nHo", 0, Leave::close, Want::nothing},
      {"vanishes mid-response of a large file", get_request("/large.html"), 100'000, Leave::reset, Want::nothing},
      {"closes mid-response of a large file", get_request("/large.html"), 100'000, Leave::close, Want::nothing},
      {"vanishes mid-response of a large result page", search_all, 50'000, Leave::reset, Want::nothing},
      {"vanishes before a large result page is sent", search_all, 0, Leave::reset, Want::nothing},
      {"many searches, then vanishes", search_all + search_all + search_all, 1, Leave::reset, Want::nothing},
      {"head far beyond 4 KB", huge_head, 0, Leave::stay, Want::closed},
      {"binary garbage with NUL bytes", garbage, 0, Leave::stay, Want::closed},
      {"binary garbage after a head's end", std::string("\0\x01\xff\r\n\r\n", 7) + garbage, 0, Leave::stay,
       Want::closed},
      // The path of a GET ends at its first NUL byte; a peer that stops sending has its head answered.
      {"GET path with a NUL, then garbage", "GET /a.html" + std::string(1, '\0') + garbage.substr(0, 1000), 0,
       Leave::half_close, Want::file_then_end},
      {"POST with a length and no body, vanishes", "POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n", 0, Leave::close,
       Want::nothing},
      {"POST without length or body, vanishes", "POST / HTTP/1.1\r\n\r\n", 0, Leave::reset, Want::nothing},
      {"POST with a length and no body, waits", "POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n", 0, Leave::stay,
       Want::nothing},
      {"POST without length or body, waits", "POST / HTTP/1.1\r\n\r\n", 0, Leave::stay, Want::nothing},
      // What arrived of the body is the search: none of it, so a page without articles.
      {"POST with a length and no body, ends", "POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n", 0, Leave::half_close,
       Want::page},
      {"POST without length or body, ends", "POST / HTTP/1.1\r\n\r\n", 0, Leave::half_close, Want::page},
      {"POST whose length is beyond 4 KB", "POST / HTTP/1.1\r\nContent-Length: 5000\r\n\r\ns=w", 0, Leave::stay,
       Want::closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Client client(server_.port());
      // A server that closes early may make the send fail: what matters is what it answers.
      client.send(c.bytes);
      if (c.read_first > 0) {
        std::size_t got = 0;
        for (int i = 0; i < 1000 && got < c.read_first; ++i) {
          std::string bytes = client.read_some(c.read_first - got);
          if (bytes.empty()) break;
          got += bytes.size();
        }
        EXPECT_EQ(got, c.read_first);
      }
      switch (c.leave) {
        case Leave::reset: client.reset(); break;
        case Leave::close: client.close(); break;
        case Leave::half_close: client.shutdown_write(); break;
        case Leave::stay: break;
      }
      switch (c.want) {
        case Want::nothing: break;
        case Want::closed: EXPECT_TRUE(client.closed_without_reply()); break;
        case Want::page: {
          Response r = client.read_response();
          EXPECT_TRUE(is_whole_page(r) && count(r.body, "<dl") == 0) << describe(r);
          EXPECT_TRUE(client.closed_without_reply());
          break;
        }
        case Want::file_then_end:
          EXPECT_EQ(describe(client.read_response()), ok_head(8, "text/html") + "<p>a</p>");
          EXPECT_TRUE(client.closed_without_reply());
          break;
      }
      // Also while a client that stays waits for its request to end.
      expect_served();
    }
    ASSERT_TRUE(no_result_page_stays(server_)) << ::testing::PrintToString(result_pages_in(server_.temp_dir()));
    ASSERT_TRUE(server_.running()) << server_.log();
  }
  // It ends in order, too: in the leak-checking build, that is also without a leak.
  EXPECT_EQ(server_.stop(), std::optional<int>(0)) << server_.log();
}

// A TEMP in which no result page can be written: the search gets the 404 response, and the
// connection goes on with the next request.
TEST(UnwritableTemp, SearchesGetNotFoundAndTheConnectionServesOn) {
  TempDir data;
  data.write("index.ind", "alfa 1art0\n");
  data.write("art.html", "<dl><dt>alfa</dt><dd>a</dd></dl>\n");
  data.write("a.html", "<p>a</p>");
  TempDir scratch;
  scratch.write("file", "a regular file");
  const std::string read_only = scratch.path() + "/read-only";
  fs::create_directory(read_only);
  ::chmod(read_only.c_str(), 0555);
  struct Case {
    const char* name;
    std::string temp;
  };
  const Case cases[] = {
      {"missing directory", scratch.path() + "/missing"},
      // The superuser writes into any directory whatever its mode; below a regular file no one can.
      {"read-only directory", ::geteuid() == 0 ? scratch.path() + "/file/dir" : read_only},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server server(data.path());
    Server::Options options;
    options.env = {{"TEMP", c.temp}};
    ASSERT_TRUE(server.start(options));
    Client client(server.port());
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(client.send(get_request("/?s=alfa&v=on")));
      EXPECT_EQ(describe(client.read_response()), NOT_FOUND);
      ASSERT_TRUE(client.send(get_request("/a.html")));
      EXPECT_EQ(describe(client.read_response()), ok_head(8, "text/html") + "<p>a</p>");
    }
    EXPECT_TRUE(server.running()) << server.log();
  }
  EXPECT_TRUE(TempDir::list_dir(read_only).empty());
}

// A run that was killed mid-search leaves its result pages in TEMP, and a crash can leave a long run
// of them. The next start removes those of its user that are older than a minute; younger ones may
// be another copy's, and stay, and the searches pass over their names. Nothing else in TEMP is touched.
TEST(CrashedRun, LeftResultPagesAreRemovedAtStartAndTheirNamesPassedOver) {
  TempDir data;
  data.write("index.ind", "alfa 1art0\n");
  data.write("art.html", "<dl><dt>alfa</dt><dd>a</dd></dl>\n");
  Server server(data.path());
  const std::string temp = server.temp_dir();
  constexpr int YOUNG = 1500;  // tmpeo0.html and on: a run longer than any fixed number of tries
  constexpr int OLD = 1000;    // after them
  auto page = [](int n) { return "tmpeo" + std::to_string(n) + ".html"; };
  const auto two_minutes_ago = fs::file_time_type::clock::now() - 120s;
  for (int n = 0; n < YOUNG + OLD; ++n) testsupport::write_file(temp + "/" + page(n), "left");
  for (int n = YOUNG; n < YOUNG + OLD; ++n) fs::last_write_time(temp + "/" + page(n), two_minutes_ago);
  // Old, but no result page of this user.
  std::vector<std::string> others = {"tmpeo3.txt", "tmpeox.html", "tmpeo12.html.bak", "tmpeo007.html", "notes.html"};
  for (const std::string& name : others) testsupport::write_file(temp + "/" + name, "other");
  fs::create_directory(temp + "/tmpeo9000.html");
  fs::create_symlink(temp + "/notes.html", temp + "/tmpeo9001.html");
  others.insert(others.end(), {"tmpeo9000.html", "tmpeo9001.html"});
  if (::geteuid() == 0) {
    testsupport::write_file(temp + "/tmpeo9002.html", "another user's");
    ASSERT_EQ(::chown((temp + "/tmpeo9002.html").c_str(), 65534, 65534), 0);
    others.push_back("tmpeo9002.html");
  }
  for (const std::string& name : others) {
    const std::string path = temp + "/" + name;
    const timespec times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
  }

  ASSERT_TRUE(server.start());
  Client client(server.port());
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(client.send(get_request("/?s=alfa&v=on")));
    const Response r = client.read_response();
    EXPECT_TRUE(is_whole_page(r) && count(r.body, "<dl") == 1) << describe(r);
  }
  std::vector<std::string> want = others;
  for (int n = 0; n < YOUNG; ++n) want.push_back(page(n));
  std::vector<std::string> left = TempDir::list_dir(temp);
  std::sort(want.begin(), want.end());
  std::sort(left.begin(), left.end());
  EXPECT_TRUE(left == want) << left.size() << " names left, " << want.size() << " wanted";
  EXPECT_EQ(testsupport::read_file(temp + "/" + page(0)), "left");
  EXPECT_TRUE(server.running()) << server.log();
}

// Without "index.ind" a search has nothing to look up: its page ends after its head, and the server
// serves on.
TEST(MissingIndex, SearchesGetThePageHeadAndTheServerServesOn) {
  TempDir data;
  data.write("a.html", "<p>a</p>");
  Server server(data.path());
  ASSERT_TRUE(server.start());
  // The head of a page that finds no index to look up, as the search writes it.
  std::string head;
  search::StringSink sink(head);
  search::Searcher(data.files()).render_search_page("?s=alfa", "http://localhost/", sink);
  Client client(server.port());
  for (const char* query : {"/?s=alfa&v=on", "/?s=w*&v=on&t=on"}) {
    SCOPED_TRACE(query);
    ASSERT_TRUE(client.send(get_request(query)));
    EXPECT_EQ(describe(client.read_response()), ok_head(head.size(), "text/html") + head);
    ASSERT_TRUE(client.send(get_request("/a.html")));
    EXPECT_EQ(describe(client.read_response()), ok_head(8, "text/html") + "<p>a</p>");
  }
  EXPECT_TRUE(result_pages_in(server.temp_dir()).empty());
  EXPECT_TRUE(server.running()) << server.log();
}

// Searches run on several connections while the data directory changes under them.
class ConcurrentChanges : public ::testing::Test {
 protected:
  static constexpr int CLIENTS = 3;
  static constexpr int CHANGES = 100;

  // Makes the change `apply(i)` CHANGES times, each once the clients have had a few more answers, so
  // that searches run between changes and during them.
  void change_during_load(Load& load, const std::function<void(int)>& apply) {
    ASSERT_TRUE(load.wait_for_answers(CLIENTS));
    for (int i = 0; i < CHANGES; ++i) {
      apply(i);
      if (!load.wait_for_answers(2)) break;
    }
  }

  TempDir data_;
  Server server_{data_.path()};
};

// A result page takes the link base of one configuration, whichever is in force when its request
// starts: all its links lead to one place. "config" is rewritten in place, the way an editor without a
// backup file saves it, so a reload may also find it empty for a moment.
TEST_F(ConcurrentChanges, ConfigRewrittenDuringSearches) {
  const std::string online(config::online_base_url);
  auto replacement_for = [&](const std::string& base) {
    return std::string(online.size() - base.size() - 1, ' ') + "\"" + base;
  };
  Dictionary dictionary;
  for (int i = 0; i < 10; ++i) dictionary.add(word(i), "art", "<a href=" + online + "x.html\">x</a>");
  dictionary.write(data_);
  data_.write("one/x.html", "ONE");
  data_.write("two/x.html", "TWO");
  const std::string configs[2] = {"/one\na=one\n", "/two\na=two\n"};
  data_.write("config", configs[0]);
  ASSERT_TRUE(server_.start());

  const std::string links[3] = {replacement_for("/one/"), replacement_for("/two/"), online};
  Load load(server_.port(), CLIENTS, [&](Client& client, int) -> std::string {
    if (!client.send(get_request("/?s=w&v=on") + get_request("/a/x.html"))) return "send failed";
    Response page = client.read_response();
    const bool one_base = std::any_of(std::begin(links), std::end(links),
                                      [&](const std::string& link) { return count(page.body, link) == 10; });
    if (!is_whole_page(page) || count(page.body, "<dl") != 10 || !one_base) return describe(page);
    Response file = client.read_response();
    if (describe(file) != ok_head(3, "text/html") + "ONE" && describe(file) != ok_head(3, "text/html") + "TWO" &&
        describe(file) != NOT_FOUND) {
      return describe(file);
    }
    return "";
  });
  change_during_load(load, [&](int i) { data_.write("config", configs[(i + 1) % 2]); });
  EXPECT_EQ(load.stop(), "") << server_.log();
  EXPECT_TRUE(result_pages_in(server_.temp_dir()).empty());
  // The configuration written last is the one in force once the reloads have settled.
  const std::string& last = links[CHANGES % 2];
  EXPECT_TRUE(eventually([&] { return count(testsupport::http_get(server_.port(), "/?s=w&v=on").body, last) == 10; }));
  EXPECT_TRUE(server_.running());
}

// Each search reads one version of the index from its start to its end: a page holds the articles of
// one version, all of them. A page that is replaced the same way is served in one version or the
// other, never missed.
TEST_F(ConcurrentChanges, IndexReplacedDuringSearches) {
  constexpr int WORDS = 20;
  std::string articles;
  std::string indexes[2];
  for (int i = 0; i < WORDS; ++i) {
    for (int version = 0; version < 2; ++version) {
      indexes[version] += word(i) + " 1art" + std::to_string(articles.size()) + "\n";
      articles += "<dl><dt>" + word(i) + "</dt><dd>version-" + "AB"[version] + "</dd></dl>\n";
    }
  }
  const std::string pages[2] = {ok_head(10, "text/html") + "<p>one</p>", ok_head(10, "text/html") + "<p>two</p>"};
  data_.write("art.html", articles);
  data_.write("index.ind", indexes[0]);
  data_.write("page.html", pages[0].substr(pages[0].size() - 10));
  ASSERT_TRUE(server_.start());

  Load load(server_.port(), CLIENTS, [&](Client& client, int) -> std::string {
    if (!client.send(get_request("/?s=w&v=on") + get_request("/page.html"))) return "send failed";
    Response r = client.read_response();
    const std::size_t a = count(r.body, "version-A");
    const std::size_t b = count(r.body, "version-B");
    if (!is_whole_page(r) || !((a == WORDS && b == 0) || (a == 0 && b == WORDS))) return describe(r);
    Response page = client.read_response();
    if (describe(page) != pages[0] && describe(page) != pages[1]) return describe(page);
    return "";
  });
  change_during_load(load, [&](int i) {
    replace_file(data_.path() + "/index.ind", indexes[(i + 1) % 2]);
    replace_file(data_.path() + "/page.html", pages[(i + 1) % 2].substr(pages[0].size() - 10));
  });
  EXPECT_EQ(load.stop(), "") << server_.log();
  EXPECT_TRUE(result_pages_in(server_.temp_dir()).empty());
  // The next search reads the index written last.
  EXPECT_EQ(
      count(testsupport::http_get(server_.port(), "/?s=w&v=on").body, CHANGES % 2 == 0 ? "version-A" : "version-B"),
      std::size_t{WORDS});
  EXPECT_TRUE(server_.running());
}

// An article file that is removed is left out of the pages, and is back once restored; the articles
// of the files that stay are always there, and every article on a page is whole.
TEST_F(ConcurrentChanges, ArticleFilesRemovedAndRestoredDuringSearches) {
  constexpr int WORDS = 20;
  Dictionary dictionary;
  for (int i = 0; i < WORDS; ++i) {
    dictionary.add(word(i), i % 2 == 0 ? "stay" : "gone", "text of " + word(i) + " ends here");
  }
  dictionary.write(data_);
  const std::string gone = dictionary.file("gone");
  ASSERT_TRUE(server_.start());

  Load load(server_.port(), CLIENTS, [&](Client& client, int) -> std::string {
    if (!client.send(get_request("/?s=w&v=on"))) return "send failed";
    Response r = client.read_response();
    if (!is_whole_page(r) || count(r.body, "<dl") != count(r.body, " ends here</dd></dl>")) return describe(r);
    for (int i = 0; i < WORDS; ++i) {
      const std::size_t seen = count(r.body, "text of " + word(i) + " ends here");
      if (seen > 1 || (i % 2 == 0 && seen != 1)) return describe(r);
    }
    return "";
  });
  change_during_load(load, [&](int i) {
    if (i % 2 == 0) {
      fs::remove(data_.path() + "/gone.html");
    } else {
      replace_file(data_.path() + "/gone.html", gone);
    }
  });
  EXPECT_EQ(load.stop(), "") << server_.log();
  EXPECT_TRUE(result_pages_in(server_.temp_dir()).empty());
  // The file is back after the last change: every article is on the next page.
  EXPECT_EQ(count(testsupport::http_get(server_.port(), "/?s=w&v=on").body, " ends here</dd></dl>"),
            std::size_t{WORDS});
  EXPECT_TRUE(server_.running());
}

// Starts the program on `data`, has several connections search in a loop, and stops it with SIGTERM
// once they have had answers: the program ends with status 0, and every answer that came is whole.
// Returns the result pages left in TEMP.
std::vector<std::string> stop_while_searching(const TempDir& data) {
  constexpr int CLIENTS = 4;
  Server server(data.path());
  if (!server.start()) {
    ADD_FAILURE() << "the program did not start";
    return {};
  }
  Load load(server.port(), CLIENTS, [](Client& client, int n) -> std::string {
    if (!client.send(get_request(n % 2 == 0 ? "/?s=w&v=on" : "/?s=w00&v=on"))) return "";
    Response r = client.read_response();
    // Once the program has ended, a response may end early: only those that came are checked.
    if (r.status != 0 && !is_whole_page(r)) return describe(r);
    if (r.status == 0) client.close();
    return "";
  });
  EXPECT_TRUE(load.wait_for_answers(CLIENTS * 2));
  ::kill(server.pid(), SIGTERM);
  EXPECT_EQ(server.wait_exit(10s), std::optional<int>(0)) << server.log();
  EXPECT_EQ(load.stop(), "");
  return result_pages_in(server.temp_dir());
}

// Searches for all of 100 articles of 1.4 KB and for a few of them.
void write_stop_dictionary(const TempDir& data) {
  Dictionary dictionary;
  std::string filler;
  for (int i = 0; i < 200; ++i) filler += "teksto ";
  for (int i = 0; i < 100; ++i) dictionary.add(word(i), "art", filler);
  dictionary.write(data);
}

TEST(ConcurrentStop, SigtermWhileSearchesRunEndsWithStatusZero) {
  TempDir data;
  write_stop_dictionary(data);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    stop_while_searching(data);
  }
}

// A stop may come while a connection has written its result page and not yet removed it; the stop
// waits for such pages, so none stays in TEMP. The rounds make a page in flight at the stop likely.
TEST(ConcurrentStop, SigtermWhileSearchesRunLeavesNoResultPage) {
  TempDir data;
  write_stop_dictionary(data);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::vector<std::string> left = stop_while_searching(data);
    ASSERT_EQ(left, std::vector<std::string>{});
  }
}

// A stop may come while a page too large for memory is being written to its file: the page is given
// up rather than finished, removed, and the program ends with status 0.
TEST(ConcurrentStop, SigtermWhileALargePageIsWrittenLeavesNoResultPage) {
  TempDir data;
  std::string text;
  while (text.size() < (3 << 20)) text += "lorem ipsum dolor sit amet\n";
  data.write("art.html", text);  // without an end: each article runs to the end of the file
  std::string index = "big";
  for (int offset = 1; offset <= 300; ++offset) index += " 1art" + std::to_string(offset);
  data.write("index.ind", index + "\n");
  Server server(data.path());
  ASSERT_TRUE(server.start());
  Client client(server.port());
  ASSERT_TRUE(client.send(get_request("/?s=big&v=on&p=on")));
  ASSERT_TRUE(eventually([&] { return !result_pages_in(server.temp_dir()).empty(); }, 30s));
  ::kill(server.pid(), SIGTERM);
  EXPECT_EQ(server.wait_exit(60s), std::optional<int>(0)) << server.log();
  EXPECT_EQ(result_pages_in(server.temp_dir()), std::vector<std::string>{});
}

}  // namespace
