// The request loop driven from memory, without a socket: what arrives in which receive matters.
#include "http/server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/scripted_transport.h"

namespace {

using testsupport::ScriptedTransport;

// Runs the loop of a server whose data directory holds a one-word dictionary.
class ConnectionLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    data_.write("index.ind", "alfa 1art0\n");
    data_.write("art.html", "<dl><dt>alfa</dt></dl>\n");
    data_.write("a.html", "A");
    server_ = std::make_unique<http::Server>(http::ServerPaths{data_.path(), data_.path()}, 9999);
    ASSERT_TRUE(server_->is_open());
  }

  std::string run(std::vector<std::string> chunks) {
    ScriptedTransport transport(std::move(chunks));
    server_->serve(transport);
    return transport.sent;
  }
  static std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; pos += what.size()) ++n;
    return n;
  }

  testsupport::TempDir data_;
  std::unique_ptr<http::Server> server_;
};

TEST_F(ConnectionLoop, PostBodiesAreTakenAsTheyArrive) {
  const std::string found = "<span class=\"found\">alfa</span>";
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    bool marks;  // the body reached the search whole
  };
  const Case cases[] = {
      {"body with the head", {"POST / HTTP/1.1\r\n\r\ns=alfa&v=on"}, true},
      {"body in the next receive", {"POST / HTTP/1.1\r\n\r\n", "s=alfa&v=on"}, true},
      // Without a Content-Length, a body is taken only as far as it had arrived.
      {"split body, no length", {"POST / HTTP/1.1\r\n\r\n", "s=alfa", "&v=on"}, false},
      {"split body with its length", {"POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\ns=al", "fa&v=", "on"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sent = run(c.chunks);
    EXPECT_TRUE(sent.starts_with("HTTP/1.1 200 OK\n")) << sent;
    EXPECT_EQ(count(sent, found), c.marks ? 1u : 0u) << sent;
  }
}

TEST_F(ConnectionLoop, AnswersPipelinedRequestsAfterAPostWithItsLength) {
  std::string sent = run({"POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\ns=alfa&v=onGET /a.html HTTP/1.1\r\n\r\n"});
  EXPECT_EQ(count(sent, "HTTP/1.1 200 OK\n"), 2u);
  EXPECT_TRUE(sent.ends_with("Content-Type: text/html\n\nA")) << sent;
  EXPECT_EQ(testsupport::TempDir::list_dir(data_.path()).size(), 3u);  // no result page left behind
}

TEST_F(ConnectionLoop, AnswersWhatArrivedWhenThePeerStopsMidHead) {
  std::string sent = run({"GET /a.html HTTP/1.1\r\nHost: x"});
  EXPECT_EQ(sent, "HTTP/1.1 200 OK\nConnection: Keep-Alive\nContent-Length: 1\nContent-Type: text/html\n\nA");
}

// The base URL of a result page is the last Host seen on any connection, even when a connection
// repeats the Host it sent before.
TEST_F(ConnectionLoop, ResultPagesTakeTheLastHostSeenOnAnyConnection) {
  auto request_on_other_connection = [this](const std::string& host) {
    return [this, host] { run({"GET /a.html HTTP/1.1\r\nHost: " + host + "\r\n\r\n"}); };
  };
  ScriptedTransport transport(std::vector<ScriptedTransport::Step>{
      {nullptr, "GET /a.html HTTP/1.1\r\nHost: aaa\r\n\r\n"},
      {request_on_other_connection("bbb"), "GET /a.html HTTP/1.1\r\nHost: aaa\r\n\r\n"},
      {request_on_other_connection("ccc"), "GET /?s=alfa&v=on HTTP/1.1\r\n\r\n"},
  });
  server_->serve(transport);
  EXPECT_NE(transport.sent.find("<base href=\"http://ccc/\" />"), std::string::npos) << transport.sent;

  ScriptedTransport again(std::vector<ScriptedTransport::Step>{
      {nullptr, "GET /a.html HTTP/1.1\r\nHost: aaa\r\n\r\n"},
      {request_on_other_connection("bbb"), "GET /a.html HTTP/1.1\r\nHost: aaa\r\n\r\n"},
  });
  server_->serve(again);
  ScriptedTransport search({"GET /?s=alfa&v=on HTTP/1.1\r\n\r\n"});
  server_->serve(search);
  EXPECT_NE(search.sent.find("<base href=\"http://aaa/\" />"), std::string::npos) << search.sent;
}

}  // namespace
