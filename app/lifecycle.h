// lifecycle.h - start-up, single instance, and the run of the program until it is stopped.
#pragma once

#include <string>
#include <vector>

#include "platform/socket.h"

namespace app {

inline constexpr int DEFAULT_PORT = 9999;
inline constexpr const char* START_PAGE = "Tavo.html";

struct CommandLine {
  int listen_port = DEFAULT_PORT;
  bool launch_flag = true;             // false after "-s": no start page at start-up
  bool port_valid = true;              // false when the last number given is no TCP port
  std::string port_word;               // the word that gave the last number
  std::string data_dir;                // from "-d DIR" or "--dir DIR"; empty: the working directory
  platform::IpAddress listen_address;  // from "--listen ADDR"; 0.0.0.0 (every IPv4 interface) by default
  int peer_limit = 64;                 // from "--peer-limit N": connections served at once from one address
  bool show_help = false;
  bool show_version = false;
  std::string usage_error;  // why the words are no command line of this program; empty when they are
  // Why a word given as the port is no number at all ("abc", " 20003x"); empty when every one is. A
  // usage error too, told after usage_error.
  std::string port_error;
};

// Reads the words after the program name: "-s", "--help", "--version", "-d DIR", "--dir DIR" (also
// "--dir=DIR"), "--listen ADDR" (also "--listen=ADDR", an IPv4 or IPv6 address), "--peer-limit N" (also
// "--peer-limit=N", N from 1 to 1024), and numbers read like "%d" (leading blanks, a sign, digits up to the first
// other byte); the last number, directory and address win. Any other word that begins with "-" is an unknown option;
// any other word is a port that must be a number throughout (port_error).
CommandLine parse_command_line(const std::vector<std::string>& words);

// The program. Returns its exit status when it does not get to serve: 0 after --help or --version or
// when it hands over to a running copy, 1 (with one line on stderr saying why) when it cannot serve,
// 2 (why, and the usage line) for a command line it does not understand.
// Otherwise serves until a stop is asked for, and ends the process from the main thread with the
// stop's status.
int app_main(int argc, char** argv);

}  // namespace app
