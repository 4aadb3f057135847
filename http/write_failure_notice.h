// write_failure_notice.h - tells on stderr that a search failed because its result page could not be
// written, at most once a minute however many searches fail.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace http {

class WriteFailureNotice {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds INTERVAL{60};

  // Tells that a result page could not be written in `dir` for `error` (an errno value), unless
  // that was told less than INTERVAL ago. Any thread.
  void tell(const std::string& dir, int error);

  // Whether a notice is due at `now`, and if so takes it: the first time, then once INTERVAL has
  // passed since the last one taken. One of several threads asking at once gets it.
  bool take_due(Clock::time_point now);

 private:
  static constexpr std::int64_t NEVER = INT64_MIN;
  std::atomic<std::int64_t> last_ns_{NEVER};  // steady clock of the last notice told
};

}  // namespace http
