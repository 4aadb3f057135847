// Black-box tests of how searches reach the result page: GET and POST, Host, the temporary file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/server.h"

namespace {

using testsupport::Client;
using testsupport::Response;
using testsupport::Server;
using testsupport::TempDir;
using namespace std::chrono_literals;

std::string base_element(const std::string& url) { return "<base href=\"" + url + "\" />"; }

class SearchRequests : public ::testing::Test {
 protected:
  // The fixture gives each test a fresh data directory. Its index.html body "start" is what a
  // plain GET / returns after a search on the same connection.
  void SetUp() override {
    data_.write("index.html", "start");
    // One article per word in one file, and the index that points at them.
    std::string articles;
    std::string index;
    for (const std::string& word : WORDS) {
      // Each index line is the word, then the reference "1art" plus the byte offset of its article
      // in art.html. articles.size() is read before this word's article is appended, so it is that
      // article's start. Each article line is 41 bytes, so "alfa 1art0" is followed by "bravo
      // 1art41".
      index += word + " 1art" + std::to_string(articles.size()) + "\n";
      // Every article's definition is "only-" plus its word, so counting "only-" in a page shows
      // how many articles it holds.
      articles += "<dl><dt>" + word + "</dt><dd>only-" + word + "</dd></dl>\n";
    }
    data_.write("art.html", articles);
    data_.write("index.ind", index);
    // An ASSERT in SetUp ends the test before its body runs if the server does not start.
    ASSERT_TRUE(server_.start());
  }
  // Eight words; the parallel test runs one client thread per word.
  static inline const std::vector<std::string> WORDS = {"alfa", "bravo", "ceco",  "delta",
                                                        "eho",  "fokso", "golfo", "hotelo"};
  // Each call opens its own connection, sends the bytes unchanged and reads one response.
  Response search(const std::string& bytes) {
    Client client(server_.port());
    client.send(bytes);
    return client.read_response();
  }
  TempDir data_;
  // Members are built in declaration order, so data_ exists before server_ is given its path.
  Server server_{data_.path()};
};

TEST_F(SearchRequests, GetAndPostBecomeResultPagesThatAreRemovedAfterSending) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // sent with a pause between them
  };
  // "POST body after the head" sends no Content-Length, and its body comes only after the head has
  // been sent. It must still become a result page.
  const Case cases[] = {
      {"GET", {"GET /?s=alfa&v=on HTTP/1.1\r\nHost: localhost:1\r\n\r\n"}},
      {"GET with a page before the query", {"GET /dir/page.html?s=alfa&v=on HTTP/1.1\r\nHost: localhost:1\r\n\r\n"}},
      {"POST in one piece", {"POST / HTTP/1.1\r\nHost: localhost:1\r\nContent-Length: 11\r\n\r\ns=alfa&v=on"}},
      {"POST body after the head", {"POST / HTTP/1.1\r\nHost: localhost:1\r\n\r\n", "s=alfa&v=on"}},
      {"POST body in pieces",
       {"POST / HTTP/1.1\r\nHost: localhost:1\r\nContent-Length: 11\r\n\r\ns=al", "fa&v", "=on"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(server_.port());
    for (const std::string& piece : c.pieces) {
      client.send(piece);
      // The pause makes each piece likely to arrive in its own read, so the server has to put the
      // request back together.
      std::this_thread::sleep_for(20ms);
    }
    Response r = client.read_response();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/html");
    // The declared length must equal the body the client actually read.
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
    // The request's Host "localhost:1" must come back as the page's base.
    EXPECT_NE(r.body.find(base_element("http://localhost:1/")), std::string::npos) << r.body;
    // The alfa article must appear with its headword wrapped in a "found" span.
    EXPECT_NE(r.body.find("<dt><span class=\"found\">alfa</span></dt><dd>only-alfa</dd></dl>"), std::string::npos)
        << r.body;
    // Once the page is sent, the server's temporary directory must be empty again.
    EXPECT_TRUE(TempDir::list_dir(server_.temp_dir()).empty());
    // The connection stays usable.
    client.send("GET / HTTP/1.1\r\n\r\n");
    // This GET has no Host line and still gets index.html.
    EXPECT_EQ(client.read_response().body, "start");
  }
}

// All cases run against one server, in order. A case whose Host is absent or rejected expects the
// host from the last accepted case: the second case relies on the first, and the fourth and fifth
// rely on the third.
TEST_F(SearchRequests, ResultPagesCarryTheirOwnRequestsHost) {
  struct Case {
    std::string host_line;  // "" for none
    std::string want_base;
  };
  const Case cases[] = {
      {"Host: example.org:8080\r\n", "http://example.org:8080/"},
      {"", "http://example.org:8080/"},  // none: the last one seen
      {"Host: [::1]:9\r\n", "http://[::1]:9/"},
      {"Host: evil\"><script>\r\n", "http://[::1]:9/"},                // malformed: ignored
      {"Host: " + std::string(300, 'h') + "\r\n", "http://[::1]:9/"},  // does not fit: ignored
      {"X-Forwarded-Host: other\r\nHost: dict.local\r\n", "http://dict.local/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_line);
    // search() opens a new connection each time, so the remembered host lasts across connections.
    // The extra "\r\n" ends the head after the optional Host line.
    Response r = search("GET /?s=x HTTP/1.1\r\n" + c.host_line + "\r\n");
    EXPECT_NE(r.body.find(base_element(c.want_base)), std::string::npos) << r.body;
  }
}

// Fifty links, tmpeo0.html to tmpeo49.html, all point at victim.txt.
TEST_F(SearchRequests, NeverWritesThroughAFileOrLinkAlreadyInTheTempDirectory) {
  // Whatever number the next search takes, its name is already taken by a link to a victim file.
  std::string victim = data_.path() + "/victim.txt";
  testsupport::write_file(victim, "keep me");
  for (int n = 0; n < 50; ++n) {
    std::string name = server_.temp_dir() + "/tmpeo" + std::to_string(n) + ".html";
    // ASSERT stops the test if a link cannot be made; without every link the test would not cover
    // each name.
    ASSERT_EQ(::symlink(victim.c_str(), name.c_str()), 0);
  }
  Response r = search("GET /?s=x HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find(base_element("http://h/")), std::string::npos);
  // The search must answer without writing through any link, so the victim keeps its bytes.
  EXPECT_EQ(testsupport::read_file(victim), "keep me");
  // Exactly the 50 links remain: the search's own file has been removed and no link was replaced.
  EXPECT_EQ(TempDir::list_dir(server_.temp_dir()).size(), 50u);
}

TEST_F(SearchRequests, ParallelSearchesEachGetTheirOwnCompletePage) {
  constexpr int ROUNDS = 10;
  const int clients = static_cast<int>(WORDS.size());
  std::vector<std::thread> threads;
  std::vector<std::string> failures(clients);
  for (int t = 0; t < clients; ++t) {
    // t is captured by value. Each thread writes only failures[t], so the threads need no lock.
    threads.emplace_back([&, t] {
      Client client(server_.port());
      const std::string host = "client" + std::to_string(t);
      // A thread stops at its first failure and keeps that response for the report.
      for (int i = 0; i < ROUNDS && failures[t].empty(); ++i) {
        client.send("GET /?s=" + WORDS[t] + "&v=on HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        Response r = client.read_response();
        std::size_t articles = 0;
        // Exactly one "only-" means no other client's article got into this page.
        for (std::size_t pos = 0; (pos = r.body.find("only-", pos)) != std::string::npos; ++pos) ++articles;
        if (r.status != 200 || r.body.find(base_element("http://" + host + "/")) == std::string::npos ||
            r.body.find("only-" + WORDS[t] + "<") == std::string::npos || articles != 1 ||
            !r.body.ends_with("</html>\n")) {
          failures[t] = r.head + r.body;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < clients; ++t) EXPECT_EQ(failures[t], "") << WORDS[t];
  // After every thread has finished, no temporary page may be left.
  EXPECT_TRUE(TempDir::list_dir(server_.temp_dir()).empty());
}

TEST_F(SearchRequests, ResultPagesBypassTheAliasTable) {
  // An alias with the empty prefix puts its target in front of every path it maps.
  data_.write("config", "=elsewhere/\n");
  data_.write("elsewhere/index.html", "aliased");
  Response r;
  // Polls up to 200 times at 10 ms, about two seconds, until GET / is served through the alias.
  for (int attempt = 0; attempt < 200 && r.body != "aliased"; ++attempt) {
    std::this_thread::sleep_for(10ms);  // until the watcher has reloaded
    r = testsupport::http_get(server_.port(), "/");
  }
  // If the reload never happens, the test stops here and does not go on to judge the search.
  ASSERT_EQ(r.body, "aliased");
  r = search("GET /?s=alfa&v=on HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(r.status, 200);
  // The search still finds alfa from the data directory itself, although GET / now goes to
  // elsewhere/.
  EXPECT_NE(r.body.find("only-alfa"), std::string::npos);
  EXPECT_TRUE(TempDir::list_dir(server_.temp_dir()).empty());
}

}  // namespace
