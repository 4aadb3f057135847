// Tests of the program's one way out: the status it is given, and in the leak-checking build a leak
// told by the status, so that every test that looks at how the program ended also checks for leaks.
#include <gtest/gtest.h>

#include "platform/stop_requests.h"

#if defined(__SANITIZE_ADDRESS__)
#define TAVOS_TEST_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVOS_TEST_LEAK_CHECKED 1
#endif
#endif

namespace {

// Loses the only pointer to a block of memory.
[[gnu::noinline]] void leak_memory() {
  char* volatile block = new char[64];
  block[0] = 1;
  block = nullptr;
}

TEST(EndProcess, EndsWithTheStatusItIsGiven) {
  for (int status : {0, 1, 3}) EXPECT_EXIT(platform::end_process(status), ::testing::ExitedWithCode(status), "");
}

TEST(EndProcess, ALeakEndsWithAnotherStatusWhereLeaksAreChecked) {
#ifndef TAVOS_TEST_LEAK_CHECKED
  GTEST_SKIP() << "leaks are checked in the AddressSanitizer build";
#else
  for (int status : {0, 1}) {
    EXPECT_EXIT(
        {
          leak_memory();
          platform::end_process(status);
        },
        [status](int wait_status) { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) != status; },
        "LeakSanitizer");
  }
#endif
}

}  // namespace
