// transport.h - the byte stream of one connection: the socket in the server, memory in tests and fuzzers.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>

#include "platform/file_cache.h"

namespace http {

class Transport {
 public:
  virtual ~Transport() = default;
  // Up to `size` bytes into `buf`: the count, 0 when the peer closed, -1 on an error or time-out.
  virtual long receive(char* buf, std::size_t size) = 0;
  // As receive, but -1 also once `deadline` has passed with nothing received. A transport without a
  // clock of its own just receives.
  virtual long receive_until(char* buf, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    (void)deadline;
    return receive(buf, size);
  }
  // Sends the pieces in order, every byte; false when the peer has gone.
  virtual bool send(std::span<const std::string_view> pieces) = 0;
  // Sends `header`, then the whole of `file`; false when the peer has gone or the file could not be
  // sent whole.
  virtual bool send_file(std::string_view header, const platform::MappedFile& file) {
    const std::string_view pieces[] = {header, file.bytes()};
    return send(pieces);
  }
};

}  // namespace http
