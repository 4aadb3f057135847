// The places of the connections being served: a share per peer address, of either family.
#include "http/connection_slots.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

platform::PeerAddress address(const char* text) {
  std::optional<platform::PeerAddress> parsed = platform::parse_ip_address(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(platform::PeerAddress{});
}

// Addresses that differ in one byte, or only in their family, are peers of their own.
TEST(ConnectionSlots, EachAddressOfEitherFamilyHasItsOwnShare) {
  const char* peers[] = {"127.0.0.1", "127.0.0.2", "0.0.0.1", "::1", "::2", "2001:db8::1", "2001:db8::1:0"};
  http::ConnectionSlots slots(100, 2);
  for (const char* peer : peers) {
    SCOPED_TRACE(peer);
    EXPECT_TRUE(slots.try_take(address(peer)));
    EXPECT_TRUE(slots.try_take(address(peer)));
    EXPECT_FALSE(slots.try_take(address(peer)));
  }
  slots.give_back(address("::1"));
  EXPECT_TRUE(slots.try_take(address("::1")));
  EXPECT_FALSE(slots.try_take(address("::1")));
  EXPECT_FALSE(slots.try_take(address("0.0.0.1")));
}

}  // namespace
