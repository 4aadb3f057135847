// socket.h - the TCP listener and the byte stream of one accepted connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/unique_fd.h"

namespace platform {

// A listening TCP socket on every IPv4 interface (0.0.0.0) at `port`, address reuse on so that a
// restart does not fail on connections in TIME_WAIT. Invalid when the port cannot be bound.
UniqueFd listen_tcp(int port);

// Who is on the other end of a connection: the IPv4 address, in host byte order.
using PeerAddress = std::uint32_t;

enum class AcceptStatus { accepted, retry, fatal };
struct Accepted {
  AcceptStatus status;
  UniqueFd fd;
  PeerAddress peer = 0;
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

// Makes sure the process may hold enough descriptors for the connections it serves.
void raise_descriptor_limit();

}  // namespace platform
