// How much of the server one connection and one peer may hold: the head deadline, the idle time-out,
// the pace a reader must keep, the share of each peer, the places of idle connections handed to
// newcomers, and the backlog beyond the limit; and every request answered under load.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/connection.h"
#include "http/server.h"
#include "platform/unique_fd.h"
#include "support/http_bytes.h"
#include "support/server.h"

namespace {

using testsupport::Client;
using testsupport::get_request;
using testsupport::Response;
using testsupport::Server;
using testsupport::TempDir;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The Host of every request here.
const std::string HOST = "localhost:1";

// Lets this process hold `count` descriptors; false when it may not.
bool allow_descriptors(rlim_t count) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < count) {
    limit.rlim_cur = std::min(limit.rlim_max, count);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur >= count;
}

// One connection of an in-process server with short limits, served on a thread of its own: the
// client end is a socket pair's other half.
class OneConnection {
 public:
  OneConnection(const std::string& data_dir, http::ServerLimits limits)
      : server_(http::ServerPaths{data_dir, data_dir}, 9999, limits) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    client_ = platform::UniqueFd(ends[0]);
    serving_ = std::thread(
        [this, end = platform::UniqueFd(ends[1])]() mutable { http::connection_main(server_, std::move(end)); });
  }
  ~OneConnection() {
    client_.reset();  // ends the connection if the server still serves it
    if (serving_.joinable()) serving_.join();
  }

  bool send(std::string_view bytes) {
    return ::send(client_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Everything the server sends within `wait`; `closed` tells whether it ended the connection.
  std::string receive(std::chrono::milliseconds wait, bool* closed = nullptr) {
    std::string got;
    const auto until = Clock::now() + wait;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      pollfd ready{client_.get(), POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      ssize_t n = ::recv(client_.get(), buf, sizeof buf, 0);
      if (n <= 0) {
        if (closed) *closed = true;
        break;
      }
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  http::Server server_;
  platform::UniqueFd client_;
  std::thread serving_;
};

const std::string ANSWER_A = "HTTP/1.1 200 OK\nConnection: Keep-Alive\nContent-Length: 1\nContent-Type: text/html\n\nA";

class Deadlines : public ::testing::Test {
 protected:
  void SetUp() override { data_.write("a.html", "A"); }
  TempDir data_;
};

TEST_F(Deadlines, AHeadTrickledPastItsDeadlineIsClosedThoughBytesKeepComing) {
  // The idle time-out is far away and every byte would restart it: only the deadline can close this.
  OneConnection conn(data_.path(), {.head_deadline = 300ms, .idle_timeout = 30s});
  const std::string head = "GET /a.html HTTP/1.1\r\nX-Padding: " + std::string(200, 'x');
  bool closed = false;
  std::string answer;
  for (std::size_t i = 0; i < head.size() && !closed; ++i) {
    if (!conn.send(head.substr(i, 1))) break;  // the server has closed already
    answer += conn.receive(50ms, &closed);
  }
  if (!closed) answer += conn.receive(5s, &closed);
  EXPECT_TRUE(closed) << "a head trickled for over 10 s was still awaited";
  EXPECT_EQ(answer, "") << "what arrived before the deadline was answered as a request";
}

TEST_F(Deadlines, APostBodyTrickledPastTheDeadlineIsNoRequest) {
  OneConnection conn(data_.path(), {.head_deadline = 300ms, .idle_timeout = 30s});
  ASSERT_TRUE(conn.send("POST / HTTP/1.1\r\nContent-Length: 300\r\n\r\ns="));
  bool closed = false;
  std::string answer;
  for (int i = 0; i < 200 && !closed; ++i) {
    if (!conn.send("a")) break;
    answer += conn.receive(50ms, &closed);
  }
  if (!closed) answer += conn.receive(5s, &closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(answer, "");
}

TEST_F(Deadlines, EveryRequestOfAConnectionHasADeadlineOfItsOwn) {
  // Three heads, each in pieces over about 150 ms: together longer than one deadline.
  OneConnection conn(data_.path(), {.head_deadline = 2s, .idle_timeout = 30s});
  for (int request = 0; request < 3; ++request) {
    SCOPED_TRACE(request);
    for (std::string_view piece : {"GET /a.h", "tml HTTP/1.1\r\n", "Host: x\r\n", "\r\n"}) {
      ASSERT_TRUE(conn.send(piece));
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(conn.receive(500ms), ANSWER_A);
  }
}

TEST_F(Deadlines, AnIdleKeepAliveConnectionClosesAfterTheIdleTimeOut) {
  OneConnection conn(data_.path(), {.head_deadline = 30s, .idle_timeout = 300ms});
  ASSERT_TRUE(conn.send(get_request("/a.html", HOST)));
  bool closed = false;
  EXPECT_EQ(conn.receive(10s, &closed), ANSWER_A);
  EXPECT_TRUE(closed);
}

// A loopback TCP connection with small buffers, so that the sender feels a slow reader at once, and
// small segments, so that the window opens as the reader takes bytes.
struct TcpPair {
  platform::UniqueFd client, server;
};
TcpPair small_tcp_pair() {
  constexpr int BUFFER = 4096, SEGMENT = 1024;
  TcpPair pair;
  platform::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ::setsockopt(listener.get(), IPPROTO_TCP, TCP_MAXSEG, &SEGMENT, sizeof SEGMENT);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.get(), 1) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    return pair;
  }
  pair.client = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Before the connection is made, so that its window and segments follow.
  ::setsockopt(pair.client.get(), SOL_SOCKET, SO_RCVBUF, &BUFFER, sizeof BUFFER);
  ::setsockopt(pair.client.get(), IPPROTO_TCP, TCP_MAXSEG, &SEGMENT, sizeof SEGMENT);
  if (::connect(pair.client.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return TcpPair();
  pair.server = platform::UniqueFd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ::setsockopt(pair.server.get(), SOL_SOCKET, SO_SNDBUF, &BUFFER, sizeof BUFFER);
  return pair;
}

// A file read at a steady rate, against a minimum of 4 KB a second over windows of one second (the
// loopback window opens in bursts of a few kilobytes: shorter windows would catch a fast reader
// between two).
struct SlowRead {
  const char* name;
  std::size_t file_size;  // under 16 KB: sent from memory; larger: through sendfile
  std::size_t bytes_each_50ms;
  bool served_whole;
};
void PrintTo(const SlowRead& c, std::ostream* os) { *os << c.name; }

class SlowReaders : public ::testing::TestWithParam<SlowRead> {};

TEST_P(SlowReaders, AResponseTakenTooSlowlyIsGivenUpAndOneTakenFastEnoughIsNot) {
  const SlowRead& c = GetParam();
  TempDir data;
  data.write("f.bin", std::string(c.file_size, 'x'));
  http::Server server(http::ServerPaths{data.path(), data.path()}, 9999,
                      {.idle_timeout = 30s, .send_window = 1s, .min_send_rate = 4096});
  TcpPair pair = small_tcp_pair();
  ASSERT_TRUE(pair.server.valid());
  std::atomic<bool> ended{false};
  std::thread serving([&server, &ended, end = std::move(pair.server)]() mutable {
    http::connection_main(server, std::move(end));
    ended = true;
  });
  const std::string request = get_request("/f.bin");
  ASSERT_EQ(::send(pair.client.get(), request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));

  const auto start = Clock::now();
  std::string got;
  std::size_t whole = std::string::npos;  // head and body, once the head is there
  while (!ended && got.size() != whole && Clock::now() < start + 20s) {
    std::this_thread::sleep_for(50ms);
    char buf[4096];
    ssize_t n = ::recv(pair.client.get(), buf, c.bytes_each_50ms, MSG_DONTWAIT);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    if (std::size_t head = got.find("\n\n"); head != std::string::npos) whole = head + 2 + c.file_size;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  pair.client.reset();
  serving.join();
  if (c.served_whole) {
    EXPECT_EQ(got.size(), whole) << "a reader fast enough was cut off after " << seconds << " s";
  } else {
    EXPECT_NE(got.size(), whole);
    EXPECT_LT(seconds, 20) << "the slow reader still held its connection";
    std::printf("%s: given up after %.2f s, %zu bytes taken\n", c.name, seconds, got.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Slow, SlowReaders,
                         ::testing::Values(SlowRead{"from memory at 500 B/s", 15'000, 25, false},
                                           SlowRead{"from memory at 8 KB/s", 15'000, 400, true},
                                           SlowRead{"through sendfile at 500 B/s", 60'000, 25, false},
                                           SlowRead{"through sendfile at 16 KB/s", 60'000, 800, true}),
                         [](const auto& info) {
                           return std::string(info.param.file_size < 16'000 ? "FromMemory" : "Sendfile") +
                                  (info.param.served_whole ? "FastEnough" : "TooSlow");
                         });

TEST(SlowReader, AReaderAt190BytesASecondLosesItsPlaceWithinAMinute) {
  TempDir data;
  data.write("a.html", "A");
  data.write("big.bin", std::string(8 << 20, 'x'));
  Server server(data.path());
  Server::Options options;
  options.args = {"--peer-limit", "1"};  // a second connection from the reader's address is served only
  ASSERT_TRUE(server.start(options));    // once the reader's place is free
  const std::string address = "127.0.7.1";
  Client reader(server.port(), address);
  ASSERT_TRUE(reader.send(get_request("/big.bin")));
  const auto start = Clock::now();
  std::optional<double> freed_after;
  auto next_probe = start + 1s;
  while (!freed_after && Clock::now() < start + 60s) {
    reader.read_some(19, 0ms);
    std::this_thread::sleep_for(100ms);
    if (Clock::now() < next_probe) continue;
    next_probe += 1s;
    Client probe(server.port(), address);
    probe.send(get_request("/a.html"));
    if (probe.read_response(1s).body == "A") freed_after = std::chrono::duration<double>(Clock::now() - start).count();
  }
  ASSERT_TRUE(freed_after) << "a reader of 190 bytes a second still held its place after a minute";
  std::printf("a reader of 190 bytes a second held its place for %.1f s\n", *freed_after);
  RecordProperty("slow_reader_held_ms", static_cast<int>(*freed_after * 1000));
}

TEST(HeadDeadline, AHeadSentOneByteASecondIsClosedWithinTenSeconds) {
  TempDir data;
  data.write("a.html", "A");
  Server server(data.path());
  ASSERT_TRUE(server.start());
  Client client(server.port());
  const auto start = Clock::now();
  const std::string head = "GET /a.html HTTP/1.1\r\nX-Slow: " + std::string(30, 'x');
  bool closed = false;
  for (std::size_t i = 0; i < head.size() && !closed; ++i) {
    // A send that fails found the connection closed already; an answer fails the test.
    closed = !client.send(head.substr(i, 1)) || client.closed_without_reply(1s);
    if (!closed && client.read_response(0ms).status != 0) break;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_TRUE(closed) << "still open after " << seconds << " s of trickling";
  RecordProperty("closed_after_ms", static_cast<int>(seconds * 1000));
  std::printf("a head trickled one byte a second was closed after %.1f s\n", seconds);
}

class PeerLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!allow_descriptors(2300)) GTEST_SKIP() << "this process may not open 2,300 descriptors";
    data_.write("a.html", "A");
    ASSERT_TRUE(server_.start());
  }
  TempDir data_;
  Server server_{data_.path()};
};

TEST_F(PeerLimits, TwoThousandConnectionsFromOnePeerLeaveAnotherPeerServedAtOnce) {
  std::vector<std::unique_ptr<Client>> crowd;
  for (int i = 0; i < 2000; ++i) {
    crowd.push_back(std::make_unique<Client>(server_.port()));
    ASSERT_TRUE(crowd.back()->connected()) << i;
    if (i % 2 == 1) crowd.back()->send("GET /a.html HTTP/1.1\r\nHo");  // half a head
  }
  const auto start = Clock::now();
  Client other(server_.port(), "127.0.0.2");
  other.send(get_request("/a.html", HOST));
  Response r = other.read_response();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  EXPECT_EQ(r.body, "A");
  const long threads = server_.status_value("Threads");
  const long peak_rss_kb = server_.status_value("VmHWM");
  std::printf("2,000 connections from one peer: another peer answered in %.1f ms; %ld threads, peak RSS %ld kB\n", ms,
              threads, peak_rss_kb);
  RecordProperty("other_peer_answered_us", static_cast<int>(ms * 1000));
  // The peer's share is served: the connections it opened first, idle or halfway through a head.
  crowd[0]->send(get_request("/a.html", HOST));
  EXPECT_EQ(crowd[0]->read_response().body, "A");
  crowd[1]->send("st: x\r\n\r\n");
  EXPECT_EQ(crowd[1]->read_response().body, "A");
  // The rest were closed at once and hold no thread.
  EXPECT_TRUE(crowd[1999]->closed_without_reply(1s));
  EXPECT_LE(threads, 64 + 8);
}

TEST_F(PeerLimits, ConnectionsBeyondTheLimitWaitInTheBacklogForAPlace) {
  // 1,024 places, taken by sixteen peers of 64 connections each.
  std::vector<std::unique_ptr<Client>> crowd;
  for (int peer = 1; peer <= 16; ++peer) {
    for (int i = 0; i < 64; ++i) {
      crowd.push_back(std::make_unique<Client>(server_.port(), "127.0.1." + std::to_string(peer)));
      ASSERT_TRUE(crowd.back()->connected());
    }
  }
  crowd.back()->send(get_request("/a.html", HOST));
  ASSERT_EQ(crowd.back()->read_response().body, "A");  // the last place is served

  Client late(server_.port(), "127.0.2.1");
  ASSERT_TRUE(late.send(get_request("/a.html", HOST)));
  EXPECT_FALSE(late.closed_without_reply(300ms)) << "turned away instead of waiting";
  crowd.front()->close();
  EXPECT_EQ(late.read_response().body, "A");
}

// Twenty peers hold 64 connections each, more than every place there is; a new peer comes while
// they wait, idle or sending a small request every few seconds.
struct Hoarding {
  const char* name;
  std::chrono::milliseconds request_every;  // 0: the hoarders never send
};
void PrintTo(const Hoarding& h, std::ostream* os) { *os << h.name; }

class HoardingPeers : public PeerLimits, public ::testing::WithParamInterface<Hoarding> {};

TEST_P(HoardingPeers, LeaveANewPeerServedAtOnceAndCloseNoConnectionMidRequest) {
  constexpr int PEERS = 20, EACH = 64;
  std::vector<std::unique_ptr<Client>> crowd;
  for (int peer = 1; peer <= PEERS; ++peer) {
    for (int i = 0; i < EACH; ++i) {
      crowd.push_back(std::make_unique<Client>(server_.port(), "127.0.5." + std::to_string(peer)));
      ASSERT_TRUE(crowd.back()->connected());
      // The oldest connection of all is halfway through a request.
      if (crowd.size() == 1) {
        ASSERT_TRUE(crowd[0]->send("GET /a.html HTTP/1.1\r\nHo"));
      }
    }
  }

  // The others keep sending, each at a moment of its own within the period, until told to stop.
  std::atomic<bool> stop{false};
  std::thread requests([&crowd, &stop, every = GetParam().request_every] {
    const long slots = every / 50ms;
    for (long round = 0; slots > 0 && !stop && round < 10'000; ++round) {
      for (std::size_t i = 1; i < crowd.size(); ++i) {
        crowd[i]->read_some(4096, 0ms);  // drops answers
        if (round % slots == static_cast<long>(i) % slots) crowd[i]->send(get_request("/a.html"));
      }
      std::this_thread::sleep_for(50ms);
    }
  });
  // Long enough that no hoarder counts as just used.
  std::this_thread::sleep_for(3s);

  const auto start = Clock::now();
  Client fresh(server_.port(), "127.0.6.1");
  ASSERT_TRUE(fresh.send(get_request("/a.html")));
  Response r = fresh.read_response(5s);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  stop = true;
  requests.join();
  EXPECT_EQ(r.body, "A") << "a new peer was not served while others hoarded every place";
  std::printf("%d peers x %d connections, %s: a new peer was answered after %.1f ms\n", PEERS, EACH, GetParam().name,
              ms);
  RecordProperty("new_peer_answered_us", static_cast<int>(ms * 1000));

  ASSERT_TRUE(crowd[0]->send("st: x\r\n\r\n"));
  EXPECT_EQ(crowd[0]->read_response().body, "A") << "a connection in the middle of a request was closed";
}

INSTANTIATE_TEST_SUITE_P(PeerLimits, HoardingPeers,
                         ::testing::Values(Hoarding{"idle", 0ms}, Hoarding{"each requesting every 2.5 s", 2500ms}),
                         [](const auto& info) { return info.param.request_every.count() ? "Requesting" : "Idle"; });

TEST(PeerLimit, TheCommandLineSetsAPeersShare) {
  TempDir data;
  data.write("a.html", "A");
  Server server(data.path());
  Server::Options options;
  options.args = {"--peer-limit", "2"};
  ASSERT_TRUE(server.start(options));
  Client first(server.port()), second(server.port()), third(server.port());
  EXPECT_TRUE(third.closed_without_reply());
  second.send(get_request("/a.html", HOST));
  EXPECT_EQ(second.read_response().body, "A");
  Client elsewhere(server.port(), "127.0.0.2");
  elsewhere.send(get_request("/a.html", HOST));
  EXPECT_EQ(elsewhere.read_response().body, "A");
}

// On ::, the share is per address whichever family a peer comes in by: IPv4 peers arrive as
// v4-mapped IPv6 addresses and are told apart by their IPv4 address.
TEST(PeerLimit, EachAddressOfEitherFamilyHasItsShare) {
  if (!testsupport::has_ipv6_loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback address";
  TempDir data;
  data.write("a.html", "A");
  Server server(data.path());
  Server::Options options;
  options.args = {"--listen", "::", "--peer-limit", "1"};
  ASSERT_TRUE(server.start(options));
  Client v6(server.port(), "::1", "::1"), v4(server.port());
  for (Client* held : {&v6, &v4}) {
    held->send(get_request("/a.html"));
    EXPECT_EQ(held->read_response().body, "A");
  }
  Client v6_again(server.port(), "::1", "::1"), v4_again(server.port());
  EXPECT_TRUE(v6_again.closed_without_reply());
  EXPECT_TRUE(v4_again.closed_without_reply());
  Client other(server.port(), "127.0.0.2");
  other.send(get_request("/a.html"));
  EXPECT_EQ(other.read_response().body, "A");
  v6.close();
  // The place given back is that peer's again, once the server has seen the close.
  for (int i = 0; i < 100; ++i) {
    Client next(server.port(), "::1", "::1");
    next.send(get_request("/a.html"));
    if (next.read_response(1s).body == "A") return;
    std::this_thread::sleep_for(20ms);
  }
  ADD_FAILURE() << "the place of the closed IPv6 connection was not given back";
}

// Many connections at once, each making its requests over keep-alive, driven from one thread.
class LoadDriver {
 public:
  struct Figures {
    int sent = 0, answered = 0, failed = 0;
    long peak_threads = 0, peak_rss_kb = 0;
  };

  LoadDriver(std::vector<std::string> requests, std::vector<std::string> answers)
      : requests_(std::move(requests)), answers_(std::move(answers)) {}

  // Opens `count` connections spread over `peers` loopback addresses, sends each request on each in
  // turn, checks every answer byte for byte, and closes each connection when its last answer came.
  Figures run(const Server& server, int count, int peers, std::chrono::seconds limit) {
    Figures figures;
    std::vector<Conn> conns;
    for (int i = 0; i < count; ++i) {
      Conn c;
      c.client = std::make_unique<Client>(server.port(), "127.0.4." + std::to_string(1 + i % peers));
      if (!c.client->connected()) {
        ++figures.failed;
        continue;
      }
      conns.push_back(std::move(c));
    }
    const auto until = Clock::now() + limit;
    std::size_t open = conns.size();
    for (Conn& c : conns) send_next(c, figures);
    while (open > 0 && Clock::now() < until) {
      figures.peak_threads = std::max(figures.peak_threads, server.status_value("Threads"));
      figures.peak_rss_kb = std::max(figures.peak_rss_kb, server.status_value("VmHWM"));
      for (Conn& c : conns) {
        if (c.done) continue;
        Response r = c.client->read_response(0ms);
        if (r.status == 0) continue;
        if (r.head + r.body == answers_[c.next - 1]) {
          ++figures.answered;
        } else {
          ++figures.failed;
        }
        if (c.next == requests_.size()) {
          c.done = true;
          c.client->close();
          --open;
        } else {
          send_next(c, figures);
        }
      }
      std::this_thread::sleep_for(5ms);
    }
    figures.failed += static_cast<int>(open);  // connections that never finished in time
    return figures;
  }

 private:
  struct Conn {
    std::unique_ptr<Client> client;
    std::size_t next = 0;
    bool done = false;
  };
  void send_next(Conn& c, Figures& figures) {
    ++figures.sent;
    if (!c.client->send(requests_[c.next++])) ++figures.failed;
  }
  std::vector<std::string> requests_;
  std::vector<std::string> answers_;
};

TEST(ConcurrentLoad, TwoThousandKeepAliveConnectionsGetEveryAnswerWhole) {
  if (!allow_descriptors(2300)) GTEST_SKIP() << "this process may not open 2,300 descriptors";
  TempDir data;
  data.write("a.html", "A");
  std::string big;
  while (big.size() < 40'000) big += "<p>" + std::to_string(big.size()) + "</p>\n";
  data.write("big.html", big);
  data.write("index.ind", "alfa 1art0\n");
  data.write("art.html", "<dl><dt>alfa</dt><dd>unua</dd></dl>\n");
  Server server(data.path());
  ASSERT_TRUE(server.start());

  const std::vector<std::string> requests = {get_request("/a.html", HOST), get_request("/?s=alfa&v=on", HOST),
                                             get_request("/big.html", HOST)};
  std::vector<std::string> answers;
  Client reference(server.port());
  for (const std::string& request : requests) {
    reference.send(request);
    Response r = reference.read_response();
    ASSERT_EQ(r.status, 200);
    answers.push_back(r.head + r.body);
  }
  reference.close();

  LoadDriver driver(requests, answers);
  // 40 peers of 50: within every peer's share, and twice the places there are.
  LoadDriver::Figures f = driver.run(server, 2000, 40, 120s);
  std::printf(
      "2,000 keep-alive connections: %d requests sent, %d answered whole, %d failed; peak %ld threads, "
      "peak RSS %ld kB\n",
      f.sent, f.answered, f.failed, f.peak_threads, f.peak_rss_kb);
  RecordProperty("answered", f.answered);
  RecordProperty("peak_threads", static_cast<int>(f.peak_threads));
  RecordProperty("peak_rss_kb", static_cast<int>(f.peak_rss_kb));
  EXPECT_EQ(f.failed, 0);
  EXPECT_EQ(f.answered, 2000 * static_cast<int>(requests.size()));
  EXPECT_TRUE(TempDir::list_dir(server.temp_dir()).empty());
  EXPECT_TRUE(server.running());
}

}  // namespace
