// The places of the connections being served: a share per peer address of either family, which idle
// connection gives its place to a newcomer when every place is taken, and that a busy one never does.
#include "http/connection_slots.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace {

using namespace std::chrono_literals;
using http::ConnectionSlots;

platform::PeerAddress address(const char* text) {
  std::optional<platform::PeerAddress> parsed = platform::parse_ip_address(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(platform::PeerAddress{});
}

const platform::PeerAddress A = address("127.0.0.1"), B = address("127.0.0.2"), C = address("127.0.0.3"),
                            D = address("127.0.0.4");

// The two ends of a connection: the server's end is handed to the slots, the client's end tells
// whether the server shut the connection down.
struct Conn {
  Conn() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
      server = platform::UniqueFd(ends[0]);
      client = platform::UniqueFd(ends[1]);
    }
  }
  // True once the server's end has been shut down: the client reads the end of the stream.
  bool ended() const {
    pollfd ready{client.get(), POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0) return false;
    char c;
    return ::recv(client.get(), &c, 1, MSG_DONTWAIT) == 0;
  }
  platform::UniqueFd server, client;
  ConnectionSlots::Place* place = nullptr;
};

// Takes a place for `conn` from `peer`, marking it idle when asked; a little later than the last, so
// that every idle place has an age of its own.
void take(ConnectionSlots& slots, Conn& conn, platform::PeerAddress peer, bool idle) {
  conn.place = slots.take(peer, conn.server.get());
  ASSERT_NE(conn.place, nullptr);
  if (idle) conn.place->set_idle();
  std::this_thread::sleep_for(2ms);
}

TEST(ConnectionSlots, ANewcomerGetsTheLongestIdlePlaceOfThePeerHoldingTheMost) {
  ConnectionSlots slots(4, 4);
  Conn b1, a1, a2, c1, d1, d2;
  take(slots, b1, B, true);  // idle the longest, but B holds one place
  take(slots, a1, A, true);  // the longest idle of A, which holds two
  take(slots, a2, A, true);
  take(slots, c1, C, false);  // busy
  take(slots, d1, D, false);  // every place was taken
  EXPECT_TRUE(a1.ended());
  EXPECT_FALSE(a1.place->set_busy()) << "the closed connection may go on";
  for (Conn* kept : {&b1, &a2, &c1, &d1}) EXPECT_FALSE(kept->ended());

  // The closed connection leaves; its place is the newcomer's already, so the next newcomer needs
  // another: A and B hold one each now, and B's has waited longest.
  slots.give_back(a1.place);
  take(slots, d2, D, false);
  EXPECT_TRUE(b1.ended());
  EXPECT_FALSE(a2.ended());
  EXPECT_FALSE(c1.ended());
}

TEST(ConnectionSlots, ABusyConnectionKeepsItsPlaceAndTheNewcomerWaits) {
  ConnectionSlots slots(2, 4);
  Conn mid_request, busy, newcomer;
  take(slots, mid_request, A, true);
  ASSERT_TRUE(mid_request.place->set_busy());  // the first bytes of a request arrived
  take(slots, busy, A, false);

  std::atomic<bool> taken{false};
  std::thread accept([&] {
    newcomer.place = slots.take(B, newcomer.server.get());
    taken = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(taken) << "a place was found though every connection was busy";
  EXPECT_FALSE(mid_request.ended());
  EXPECT_FALSE(busy.ended());

  busy.place->set_idle();  // its response is sent: it waits for the next request
  accept.join();
  EXPECT_TRUE(busy.ended());
  EXPECT_FALSE(mid_request.ended());
  EXPECT_TRUE(mid_request.place->set_busy());
  slots.give_back(busy.place);
}

TEST(ConnectionSlots, AConnectionJustUsedIsLeftItsGraceBeforeItYields) {
  ConnectionSlots slots(1, 4, 300ms);
  Conn used, newcomer;
  take(slots, used, A, true);
  std::atomic<bool> taken{false};
  std::thread accept([&] {
    newcomer.place = slots.take(B, newcomer.server.get());
    taken = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(taken) << "a connection idle for a moment was closed";
  accept.join();  // the grace ends by itself
  EXPECT_TRUE(used.ended());
}

TEST(ConnectionSlots, APeerAtItsShareIsRefusedEvenWithIdlePlacesToGive) {
  ConnectionSlots slots(2, 2);
  Conn a1, a2, a3;
  take(slots, a1, A, true);
  take(slots, a2, A, true);
  EXPECT_EQ(slots.take(A, a3.server.get()), nullptr);
  EXPECT_FALSE(a1.ended());
  EXPECT_FALSE(a2.ended());
}

// Addresses that differ in one byte, or only in their family, are peers of their own.
TEST(ConnectionSlots, EachAddressOfEitherFamilyHasItsOwnShare) {
  const char* peers[] = {"127.0.0.1", "127.0.0.2", "0.0.0.1", "::1", "::2", "2001:db8::1", "2001:db8::1:0"};
  ConnectionSlots slots(100, 2);
  std::vector<Conn> conns(3 * std::size(peers));
  std::size_t next = 0;
  ConnectionSlots::Place* first_of_v6_loopback = nullptr;
  for (const char* peer : peers) {
    SCOPED_TRACE(peer);
    for (int i = 0; i < 2; ++i) {
      Conn& conn = conns[next++];
      conn.place = slots.take(address(peer), conn.server.get());
      EXPECT_NE(conn.place, nullptr);
      if (i == 0 && std::string_view(peer) == "::1") first_of_v6_loopback = conn.place;
    }
    EXPECT_EQ(slots.take(address(peer), conns[next].server.get()), nullptr);
  }
  slots.give_back(first_of_v6_loopback);
  EXPECT_NE(slots.take(address("::1"), conns[next].server.get()), nullptr);
  EXPECT_EQ(slots.take(address("::1"), conns[next + 1].server.get()), nullptr);
  EXPECT_EQ(slots.take(address("0.0.0.1"), conns[next + 1].server.get()), nullptr);
}

}  // namespace
