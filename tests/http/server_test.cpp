// Black-box tests of the file server: the real program, real sockets, exact bytes.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <chrono>
#include <string>

#include <memory>
#include <thread>
#include <vector>

#include "support/http_bytes.h"
#include "support/server.h"

namespace {

using testsupport::Client;
using testsupport::get_request;
using testsupport::NOT_FOUND;
using testsupport::ok_head;
using testsupport::Response;
using testsupport::Server;
using testsupport::TempDir;
using namespace std::chrono_literals;

class FileServer : public ::testing::Test {
 protected:
  void SetUp() override {
    data_.write("index.html", "<p>start</p>");
    data_.write("art/index.html", "<p>art index</p>");
    data_.write("art/kat.html", "<p>kato</p>");
    data_.write("empty.html", "");
    data_.write("style.css", "body{}");
    data_.write("readme.txt", "plain");
    data_.write("img.gif.html", "<p>gif?</p>");
    data_.write("x.json", "{}");
    // The literal holds zero bytes, so its length, 10, is given explicitly; otherwise the string
    // would stop at the first zero.
    data_.write("pic.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    data_.write("large.html", large_);
    ASSERT_TRUE(server_.start());
  }
  // Large enough to leave by the path for large files, and no multiple of a page.
  const std::string large_ = [] {
    std::string s;
    // Appends numbered paragraphs until there are at least 100'003 bytes, then cuts to exactly
    // that length. The count is odd, so it cannot be a whole number of any power-of-two page.
    for (int i = 0; s.size() < 100'003; ++i) s += "<p>" + std::to_string(i) + "</p>\n";
    return s.substr(0, 100'003);
  }();
  TempDir data_;
  Server server_{data_.path()};
};

TEST_F(FileServer, AnswersPathsWithExactHeaders) {
  struct Case {
    const char* path;
    std::string want;  // the whole response
  };
  // "/x/../index.html" names an existing file, yet it must be refused. ".json" must be served as
  // "application/x-javascript".
  const Case cases[] = {
      {"/", ok_head(12, "text/html") + "<p>start</p>"},
      {"//index.html", ok_head(12, "text/html") + "<p>start</p>"},
      {"/art/", ok_head(16, "text/html") + "<p>art index</p>"},
      {"/art/kat.html", ok_head(11, "text/html") + "<p>kato</p>"},
      {"/empty.html", ok_head(0, "text/html")},
      {"/style.css", ok_head(6, "text/css") + "body{}"},
      {"/img.gif.html", ok_head(11, "text/html") + "<p>gif?</p>"},
      {"/x.json", ok_head(2, "application/x-javascript") + "{}"},
      {"/pic.png", ok_head(10, "image/png") + std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
      {"/large.html", ok_head(large_.size(), "text/html") + large_},
      {"/art", NOT_FOUND},  // a directory without its slash is no file
      {"/missing.html", NOT_FOUND},
      {"/a:b", NOT_FOUND},
      {"/x/../index.html", NOT_FOUND},
      {"/..", NOT_FOUND},
  };
  // All cases share one connection, so each 404 must leave it open for the next request.
  Client client(server_.port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(client.send(get_request(c.path)));
    Response r = client.read_response();  // one connection: a 404 keeps it open too
    // Compares every byte of head and body. On failure it prints only the body's size, because
    // large_ would flood the output.
    EXPECT_TRUE(r.head + r.body == c.want) << r.head << "(" << r.body.size() << " bytes)";
  }
}

// ".txt" has no known type. The server repeats the type it last sent on this connection, and a
// fresh connection gets an empty Content-Type.
TEST_F(FileServer, UnknownTypeKeepsTheConnectionsPreviousType) {
  Client client(server_.port());
  client.send(get_request("/style.css"));
  EXPECT_EQ(client.read_response().header("Content-Type"), "text/css");
  client.send(get_request("/readme.txt"));
  EXPECT_EQ(client.read_response().head, ok_head(5, "text/css"));

  Client fresh(server_.port());
  fresh.send(get_request("/readme.txt"));
  EXPECT_EQ(fresh.read_response().head, ok_head(5, ""));
}

TEST_F(FileServer, ReassemblesSplitHeadsAndAnswersPipelinedRequests) {
  Client client(server_.port());
  // The head is split inside "HTTP" and inside the Host value, with pauses between the pieces.
  client.send("GET /art/kat.html HT");
  std::this_thread::sleep_for(20ms);
  client.send("TP/1.1\r\nHost: local");
  std::this_thread::sleep_for(20ms);
  client.send("host\r\n\r\n");
  EXPECT_EQ(client.read_response().body, "<p>kato</p>");

  // Three requests in one send must be answered one by one in order; the 404 for "/nothing" comes
  // last.
  client.send(get_request("/style.css") + get_request("/art/kat.html") + get_request("/nothing"));
  EXPECT_EQ(client.read_response().body, "body{}");
  EXPECT_EQ(client.read_response().body, "<p>kato</p>");
  EXPECT_EQ(client.read_response().status, 404);
}

TEST_F(FileServer, ClosesWithoutAnswerOnOtherMethodsAndOverlongHeads) {
  struct Case {
    const char* name;
    std::string bytes;
    bool half_close;  // the client then stops sending
  };
  const Case cases[] = {
      {"HEAD", "HEAD / HTTP/1.1\r\nHost: x\r\n\r\n", false},
      {"lower-case get", "get / HTTP/1.1\r\n\r\n", false},
      {"POST whose head never ends", "POST / HTTP/1.1\r\nHost: x\r\n", true},
      {"overlong head", "GET /" + std::string(5000, 'a') + " HTTP/1.1\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(server_.port());
    client.send(c.bytes);
    // Closing the write side gives the server end-of-file on a head that never finished.
    if (c.half_close) client.shutdown_write();
    // Each case must end in a closed connection with no bytes sent back.
    EXPECT_TRUE(client.closed_without_reply());
  }
  // After all four cases the server process must still be up.
  EXPECT_TRUE(server_.running());
}

TEST_F(FileServer, SurvivesPeersThatLeaveMidResponse) {
  // 8 << 20 is 8 MiB, large enough that the server is still writing when the client leaves.
  data_.write("big.html", std::string(8 << 20, 'x'));
  for (int i = 0; i < 5; ++i) {
    Client client(server_.port());
    client.send(get_request("/big.html"));
    // Closing without reading makes the server's sends hit a peer that has gone.
    client.close();
  }
  // A new client must still be served after five such departures.
  Response r = testsupport::http_get(server_.port(), "/art/kat.html");
  EXPECT_EQ(r.body, "<p>kato</p>");
}

}  // namespace
