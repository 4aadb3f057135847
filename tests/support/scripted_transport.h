// scripted_transport.h - a connection without a socket: scripted receives, recorded sends.
#pragma once

#include <algorithm>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/transport.h"

namespace testsupport {

// Hands out one chunk per receive (a chunk larger than the caller's room over several), then the
// end of the stream; keeps everything sent.
class ScriptedTransport final : public http::Transport {
 public:
  explicit ScriptedTransport(std::vector<std::string> chunks) {
    for (std::string& chunk : chunks) {
      if (!chunk.empty()) chunks_.push_back(std::move(chunk));
    }
  }
  long receive(char* buf, std::size_t size) override {
    if (chunks_.empty()) return 0;
    std::string& next = chunks_.front();
    std::size_t n = std::min(size, next.size());
    next.copy(buf, n);
    next.erase(0, n);
    if (next.empty()) chunks_.pop_front();
    return static_cast<long>(n);
  }
  bool send(std::span<const std::string_view> pieces) override {
    for (std::string_view piece : pieces) sent.append(piece);
    return true;
  }

  std::string sent;

 private:
  std::deque<std::string> chunks_;
};

}  // namespace testsupport
