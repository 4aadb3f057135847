// wait.h - waiting, bounded, for what another thread or process makes true.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Asks `probe` again and again, every `every`, until it holds; false once `limit` has passed.
inline bool eventually(const std::function<bool()>& probe, std::chrono::milliseconds limit = std::chrono::seconds(10),
                       std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (probe()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(every);
  }
}

}  // namespace testsupport
