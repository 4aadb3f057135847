// instance_lock.h - one running copy per user: a lock file that also tells where that copy listens.
#pragma once

#include "platform/unique_fd.h"

namespace platform {

class InstanceLock {
 public:
  enum class State {
    acquired,        // this process is the running copy until it ends
    held_elsewhere,  // another copy runs; running_port() says where
    unavailable,     // no lock file could be opened; nothing can be told
  };

  // Takes the lock at $XDG_RUNTIME_DIR/Tavos.lock (without it: /tmp/Tavos-<uid>.lock). The kernel
  // releases it when the process ends, however it ends.
  static InstanceLock acquire();

  State state() const { return state_; }
  // The port the running copy wrote, or -1 when it has not written one (yet).
  int running_port() const { return running_port_; }
  // Records the port of this copy for later copies. REQUIRES: state() == acquired.
  bool write_port(int port);

 private:
  InstanceLock(State state, UniqueFd fd, int running_port)
      : state_(state), fd_(static_cast<UniqueFd&&>(fd)), running_port_(running_port) {}
  State state_;
  UniqueFd fd_;
  int running_port_;
};

}  // namespace platform
