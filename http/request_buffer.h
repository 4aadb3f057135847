// request_buffer.h - the bytes of one connection's requests as they arrive, and the request at their front.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "http/connection_slots.h"
#include "http/transport.h"

namespace http {

// The request buffer: a request head (and a POST body) must fit in its 4095 bytes of data.
inline constexpr std::size_t REQUEST_BUFFER_SIZE = 4096;

// Reads requests from a transport: a head must arrive whole within a deadline of its first bytes.
class RequestBuffer {
 public:
  struct Request {
    std::string_view head;  // up to and including the empty line (or what arrived of it)
    std::string_view path;  // of a GET; of a POST, "?" followed by the form data
    std::size_t size;       // the bytes the request takes from the buffer
  };

  // `place`, when there is one, is marked idle while the buffer waits for the next request and busy
  // once its first bytes arrive.
  RequestBuffer(Transport& transport, std::chrono::milliseconds head_deadline, ConnectionSlots::Place* place = nullptr)
      : transport_(transport), head_deadline_(head_deadline), place_(place) {}

  // The next request, or nullopt when the connection is to end: the peer closed, the method is
  // neither GET nor POST, or the request does not fit the buffer.
  std::optional<Request> next();

  // Drops the request just answered; what follows it is the next one.
  void consume(std::size_t size);

 private:
  // The form data after a POST head: as long as its Content-Length says, else what has arrived,
  // waiting once for a body that follows the head in a segment of its own.
  std::optional<Request> read_post(std::string_view head);

  bool receive_more();
  // Waits for the first bytes of the next request; its place may go to a newcomer meanwhile.
  long receive_first();

  static constexpr std::size_t DATA_MAX = REQUEST_BUFFER_SIZE - 1;

  Transport& transport_;
  const std::chrono::milliseconds head_deadline_;
  ConnectionSlots::Place* const place_;
  // Of the request at the front, from when more of it was first awaited.
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  char data_[REQUEST_BUFFER_SIZE];
  std::size_t len_ = 0;  // may begin with the next request of a pipelining client
  bool peer_done_ = false;
  bool late_ = false;  // the request at the front missed its deadline
};

}  // namespace http
