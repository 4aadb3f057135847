// lifecycle.h - start-up, single instance, and the run of the program until it is stopped.
#pragma once

#include <string>
#include <vector>

namespace app {

inline constexpr int DEFAULT_PORT = 9999;
inline constexpr const char* START_PAGE = "Tavo.html";

struct CommandLine {
  int listen_port = DEFAULT_PORT;
  bool launch_flag = true;  // false after "-s": no start page at start-up
  bool port_valid = true;   // false when the last number given is no TCP port
  bool show_help = false;
  bool show_version = false;
};

// Reads the words after the program name: "-s", "--help", "--version", and numbers read like "%d"
// (leading blanks, a sign, digits up to the first other byte); the last number wins, other words are
// ignored.
CommandLine parse_command_line(const std::vector<std::string>& words);

// The program: returns its exit status (0 when it hands over to a running copy, 1 when it cannot
// listen) or ends the process from a stop request (status 0).
int app_main(int argc, char** argv);

}  // namespace app
