// socket.h - the TCP listener and the byte stream of one accepted connection.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace platform {

// An IPv4 or IPv6 address. The default is 0.0.0.0, every IPv4 interface.
struct IpAddress {
  bool is_v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // in network order; an IPv4 address fills the first four

  bool operator==(const IpAddress&) const = default;
  // 0.0.0.0 or ::, every interface of the family.
  bool is_unspecified() const;
  // 127.0.0.1 or ::1, the address "localhost" names.
  bool is_localhost() const;
};

// A numeric address of either family ("127.0.0.1", "::1", "::"); nullopt for anything else, names
// and scoped addresses ("fe80::1%eth0") included.
std::optional<IpAddress> parse_ip_address(std::string_view text);
// The address as it is written in a URL's host: "127.0.0.1", "[::1]".
std::string url_host(const IpAddress& address);

// A listening TCP socket at `address` and `port`, address reuse on so that a restart does not fail
// on connections in TIME_WAIT. On :: it takes IPv4 connections as well. Invalid when the port cannot
// be bound.
UniqueFd listen_tcp(const IpAddress& address, int port);

// Who is on the other end of a connection. An IPv4 peer that reaches an IPv6 listener is its IPv4
// address, so that it has one share whichever listener it comes through.
using PeerAddress = IpAddress;

enum class AcceptStatus { accepted, retry, fatal };
struct Accepted {
  AcceptStatus status;
  UniqueFd fd;
  PeerAddress peer{};
};
// Waits for the next connection. `retry` covers what passes by itself (a connection reset before it
// was accepted, a signal, running out of descriptors for a moment); `fatal` means the listener is
// unusable.
Accepted accept_connection(int listen_fd);

// Makes an accepted connection ready to serve: no Nagle delay, and receives and sends that give up
// after `idle` without progress.
void prepare_connection(int fd, std::chrono::milliseconds idle);

// Ends the connection on `fd` from any thread: a receive blocked on it returns 0 at once, and so does
// every later one. The descriptor itself stays open until its owner closes it.
void end_connection(int fd);

// Up to `size` bytes: the count, 0 when the peer closed, -1 on an error or the idle time-out.
long receive_some(int fd, char* buf, std::size_t size);
// As receive_some, but -1 also once `deadline` has passed with nothing received.
long receive_some_until(int fd, char* buf, std::size_t size, std::chrono::steady_clock::time_point deadline);

// How fast a peer must take a response. One that takes nothing for `idle`, or, once `window` has
// passed, less than `min_bytes_per_second` on average over the last `window`, is given up: a reader
// must spend real bandwidth to keep a connection busy.
struct SendPace {
  std::chrono::milliseconds idle{60'000};
  std::chrono::milliseconds window{30'000};
  std::size_t min_bytes_per_second = 1024;
};

// Sends every byte of every piece, in order, in as few calls as the network allows. A peer that has
// gone away gives false, never a signal; so does one that falls behind `pace`, and its connection
// is then reset when it is closed.
bool send_all(int fd, std::span<const std::string_view> pieces, const SendPace& pace);

// Sends `header`, then `size` bytes of the file `file_fd` from its start, through sendfile. False
// when the peer has gone or falls behind `pace` (as send_all), or the file ends before `size` bytes.
bool send_header_and_file(int fd, std::string_view header, int file_fd, std::size_t size, const SendPace& pace);

// Makes sure the process may hold enough descriptors for the connections it serves, as far as its
// hard limit lets it. Returns the limit in force then (UINT64_MAX for none).
std::uint64_t raise_descriptor_limit();

}  // namespace platform

template <>
struct std::hash<platform::IpAddress> {
  std::size_t operator()(const platform::IpAddress& address) const noexcept {
    // FNV-1a over the family and the bytes: every byte counts, and it is cheap.
    std::uint64_t h = (0xcbf29ce484222325u ^ (address.is_v6 ? 6u : 4u)) * 0x100000001b3u;
    for (std::uint8_t b : address.bytes) h = (h ^ b) * 0x100000001b3u;
    return static_cast<std::size_t>(h);
  }
};
