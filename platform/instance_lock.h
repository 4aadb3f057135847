// instance_lock.h - one running copy per user and dictionary: a lock file that also tells where that
// copy listens.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/unique_fd.h"

namespace platform {

class InstanceLock {
 public:
  enum class State {
    acquired,        // this process is the running copy until it ends
    held_elsewhere,  // another copy runs; running_port() says where
    unavailable,     // no lock file could be opened or locked: the program must not serve
  };

  // Takes the lock of the data directory `data_dir_fd` at $XDG_RUNTIME_DIR/Tavos-<dev>-<ino>.lock, or
  // at /tmp/Tavos-<uid>-<dev>-<ino>.lock when that variable is unset or its file cannot be opened:
  // the directory's device and inode in hex, so that every path that leads to one directory finds
  // one lock. The file is made with mode 0600 and must be a regular file of this user (never a
  // symbolic link). The kernel releases the lock when the process ends, however it ends.
  static InstanceLock acquire(int data_dir_fd);
  // The lock file in /tmp for the data directory `data_dir_fd`; "" when the directory cannot be
  // examined.
  static std::string shared_path(int data_dir_fd);

  State state() const { return state_; }
  // The lock file tried last.
  const std::string& path() const { return path_; }
  // The port the running copy wrote, or -1 when it has not written one (yet).
  int running_port() const { return running_port_; }
  // The host of the running copy's start page, or "" when it has not written one.
  const std::string& running_host() const { return running_host_; }
  // Records where this copy serves, for later copies: the port, and the host its start page is
  // opened at ("localhost", "192.0.2.7", "[2001:db8::7]"). REQUIRES: state() == acquired.
  bool write_address(int port, std::string_view host);

 private:
  InstanceLock(State state, std::string path, UniqueFd fd)
      : state_(state), path_(std::move(path)), fd_(std::move(fd)) {}
  State state_;
  std::string path_;
  UniqueFd fd_;
  int running_port_ = -1;
  std::string running_host_;
};

}  // namespace platform
