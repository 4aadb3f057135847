// The stop channel: a request from any thread, or a stop signal, wakes the main thread's wait with
// the status of the first request.
#include "platform/stop_requests.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// True once `fd` is readable within `limit`.
bool readable_within(int fd, std::chrono::milliseconds limit) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1 && (ready.revents & POLLIN) != 0;
}

TEST(StopRequests, ARequestFromAnotherThreadWakesTheWait) {
  for (int status : {0, 1, 2, 255}) {
    SCOPED_TRACE(status);
    platform::StopRequests stops;
    ASSERT_TRUE(stops.is_open());
    EXPECT_EQ(stops.take(), std::nullopt);
    // The request comes while the wait already blocks.
    std::thread asker([&] {
      std::this_thread::sleep_for(30ms);
      stops.request(status);
    });
    EXPECT_EQ(stops.wait(), status);
    asker.join();
  }
}

TEST(StopRequests, ARequestFromAnotherThreadMakesTheDescriptorReadable) {
  platform::StopRequests stops;
  ASSERT_TRUE(stops.is_open());
  EXPECT_FALSE(readable_within(stops.wait_fd(), 0ms));
  std::thread asker([&] { stops.request(3); });
  EXPECT_TRUE(readable_within(stops.wait_fd(), 5s));
  asker.join();
  EXPECT_EQ(stops.take(), 3);
}

TEST(StopRequests, TheFirstOfSeveralRequestsCounts) {
  struct Case {
    std::vector<int> statuses;  // asked in this order, each from a thread of its own
  };
  const Case cases[] = {{{3, 5}}, {{0, 9}}, {{7, 7, 1}}, {{1, 0, 2, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.statuses));
    platform::StopRequests stops;
    ASSERT_TRUE(stops.is_open());
    for (int status : c.statuses) std::thread([&] { stops.request(status); }).join();
    ASSERT_TRUE(readable_within(stops.wait_fd(), 5s));
    EXPECT_EQ(stops.wait(), c.statuses.front());
  }
}

TEST(StopRequests, RequestingNeverBlocksThoughNobodyTakes) {
  platform::StopRequests stops;
  ASSERT_TRUE(stops.is_open());
  // Far more requests than the channel holds: each one returns at once.
  std::thread asker([&] {
    for (int i = 0; i < 200'000; ++i) stops.request(i == 0 ? 4 : 6);
  });
  asker.join();
  EXPECT_EQ(stops.wait(), 4);
}

TEST(StopRequests, StopSignalsArriveAsStatusZero) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    platform::StopRequests stops;  // blocks the signals here, the only thread
    ASSERT_TRUE(stops.is_open());
    ASSERT_EQ(::kill(::getpid(), sig), 0);
    ASSERT_TRUE(readable_within(stops.wait_fd(), 5s));
    EXPECT_EQ(stops.wait(), 0);
  }
}

}  // namespace
