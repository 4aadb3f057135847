// stop_requests.h - how the other threads and the stop signals ask the main thread to end the process.
#pragma once

#include <optional>

#include "platform/unique_fd.h"

namespace platform {

// One channel per process, made by the main thread before it starts any other thread. A request
// carries the exit status; SIGTERM, SIGINT and SIGHUP arrive as requests with status 0. The main
// thread alone waits on the channel, cleans up and ends the process; the others only ask.
class StopRequests {
 public:
  // Blocks the stop signals in the calling thread (and so in every thread it starts afterwards),
  // ignores SIGPIPE and SIGXFSZ, and opens the channel. REQUIRES: no other thread runs yet.
  StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

  // False when the channel could not be set up.
  bool is_open() const { return wait_fd_.valid(); }

  // Asks for the end with `status`. Any thread; never blocks. When several ask, the first counts.
  void request(int status) const noexcept;

  // Becomes readable once a stop has been asked for: for an event loop that waits on descriptors.
  int wait_fd() const { return wait_fd_.get(); }

  // The status of a stop asked for, without waiting; nullopt while none has been.
  std::optional<int> take() const;

  // Waits until a stop is asked for and returns its status.
  int wait() const;

 private:
  UniqueFd signal_fd_;     // the stop signals, as they arrive
  UniqueFd request_read_;  // one byte per request: its status
  UniqueFd request_write_;
  UniqueFd wait_fd_;  // readable when either of the two is
};

// Ends the process at once with `status`: no destructors run, other threads are not joined. Only the
// main thread calls it, after its clean-up. In the AddressSanitizer build it checks for leaks first,
// and ends with status 23 when it finds any.
[[noreturn]] void end_process(int status);

}  // namespace platform
