// main.cpp - the tray tests run inside a session bus of their own: the tray host and the program
// meet there, and nothing of the session the tests were started from is touched. Each test runs as a
// process of its own (ctest), and so in a bus of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "desktop.h"

int main(int argc, char** argv) {
  bool listing = false;  // the test list needs no bus
  for (int i = 1; i < argc; ++i) listing = listing || std::string_view(argv[i]) == "--gtest_list_tests";
  if (!listing && std::getenv("TAVOS_TRAY_TEST_SESSION") == nullptr && traytest::have_program("dbus-run-session")) {
    ::setenv("TAVOS_TRAY_TEST_SESSION", "1", 1);
    std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::unsetenv("TAVOS_TRAY_TEST_SESSION");  // not started: the tests that need the bus skip
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
