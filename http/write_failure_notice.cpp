// write_failure_notice.cpp - the notice of result pages that cannot be written, rate-limited.
#include "http/write_failure_notice.h"

#include <cstdio>
#include <cstring>

namespace http {

bool WriteFailureNotice::take_due(Clock::time_point now) {
  const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const std::int64_t interval_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(INTERVAL).count();
  std::int64_t last = last_ns_.load(std::memory_order_relaxed);
  for (;;) {
    // NEVER lets the first notice through whatever the clock reads. For example, with the last
    // notice at 10 s, a call at 50 s sees 40 s < 60 s and declines.
    if (last != NEVER && now_ns - last < interval_ns) return false;
    // On a lost race, last is reloaded with the winner's time and the interval is checked against
    // it again. A spurious failure just retries.
    if (last_ns_.compare_exchange_weak(last, now_ns, std::memory_order_relaxed)) return true;
  }
}

void WriteFailureNotice::tell(const std::string& dir, int error) {
  if (!take_due(Clock::now())) return;
  std::fprintf(stderr, "tavos: a search failed: cannot write its result page in %s: %s\n", dir.c_str(),
               std::strerror(error));
}

}  // namespace http
