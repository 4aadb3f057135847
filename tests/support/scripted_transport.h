// scripted_transport.h - a connection without a socket: scripted receives, recorded sends.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/transport.h"

namespace testsupport {

// Hands out one chunk per receive (a chunk larger than the caller's room over several), then the
// end of the stream; keeps everything sent. A step's `before` runs as its chunk is first asked for:
// so that other connections can be served between two requests of this one.
class ScriptedTransport final : public http::Transport {
 public:
  struct Step {
    std::function<void()> before;
    std::string chunk;
  };

  explicit ScriptedTransport(std::vector<std::string> chunks) {
    for (std::string& chunk : chunks) {
      if (!chunk.empty()) steps_.push_back({nullptr, std::move(chunk)});
    }
  }
  explicit ScriptedTransport(std::vector<Step> steps) {
    for (Step& step : steps) {
      if (!step.chunk.empty()) steps_.push_back(std::move(step));
    }
  }

  long receive(char* buf, std::size_t size) override {
    if (steps_.empty()) return 0;
    Step& next = steps_.front();
    if (next.before) std::exchange(next.before, nullptr)();
    std::size_t n = std::min(size, next.chunk.size());
    next.chunk.copy(buf, n);
    next.chunk.erase(0, n);
    if (next.chunk.empty()) steps_.pop_front();
    return static_cast<long>(n);
  }
  bool send(std::span<const std::string_view> pieces) override {
    for (std::string_view piece : pieces) sent.append(piece);
    return true;
  }

  std::string sent;

 private:
  std::deque<Step> steps_;
};

}  // namespace testsupport
