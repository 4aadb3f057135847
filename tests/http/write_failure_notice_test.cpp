// write_failure_notice_test.cpp - a failing result page is told at most once a minute.
#include "http/write_failure_notice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using http::WriteFailureNotice;
using namespace std::chrono_literals;

TEST(WriteFailureNotice, IsDueFirstThenOnceAMinute) {
  WriteFailureNotice notice;
  const WriteFailureNotice::Clock::time_point t0{};
  struct Step {
    std::chrono::milliseconds at;
    bool due;
  };
  const Step steps[] = {
      {0ms, true},                           // the first failure is told
      {1ms, false},                          //
      {59'999ms, false},                     // within the minute after it
      {60'000ms, true},                      // a minute on
      {60'001ms, false}, {200'000ms, true},  // however long the pause
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at.count());
    EXPECT_EQ(notice.take_due(t0 + step.at), step.due);
  }
}

// Many searches failing at once: one of them tells.
TEST(WriteFailureNotice, OneOfManyThreadsTells) {
  WriteFailureNotice notice;
  const auto now = WriteFailureNotice::Clock::now();
  std::atomic<int> told{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int n = 0; n < 1000; ++n) told += notice.take_due(now) ? 1 : 0;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(told, 1);
}

}  // namespace
