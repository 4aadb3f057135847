// listener.cpp - the accept loop and the connection threads it starts.
#include "http/listener.h"

#include <atomic>

#include "config/dir_watcher.h"
#include "http/connection.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "platform/threads.h"

namespace http {

namespace {
// A connection thread needs a few pages for its buffers and one search; the rest is headroom.
constexpr std::size_t CONNECTION_STACK_SIZE = 1024 * 1024;
constexpr std::size_t ACCEPT_STACK_SIZE = 256 * 1024;

std::atomic<int> live_connections{0};
}  // namespace

void accept_main(platform::UniqueFd listener, const std::string& program_path) {
  config::start_watcher(program_path);
  for (;;) {
    platform::Accepted accepted = platform::accept_connection(listener.get());
    if (accepted.status == platform::AcceptStatus::fatal) platform::end_process(1);
    if (accepted.status == platform::AcceptStatus::retry) continue;
    if (live_connections.fetch_add(1, std::memory_order_relaxed) >= MAX_CONNECTIONS) {
      live_connections.fetch_sub(1, std::memory_order_relaxed);
      continue;  // closed by the destructor: the client sees the connection end at once
    }
    int fd = accepted.fd.release();
    auto serve = [fd] {
      connection_main(fd);
      live_connections.fetch_sub(1, std::memory_order_relaxed);
    };
    if (!platform::start_detached(serve, CONNECTION_STACK_SIZE)) {
      platform::close_fd(fd);
      live_connections.fetch_sub(1, std::memory_order_relaxed);
    }
  }
}

bool start_accept_thread(platform::UniqueFd listener, std::string program_path) {
  int fd = listener.release();
  auto run = [fd, path = std::move(program_path)] { accept_main(platform::UniqueFd(fd), path); };
  if (platform::start_detached(std::move(run), ACCEPT_STACK_SIZE)) return true;
  platform::close_fd(fd);
  return false;
}

}  // namespace http
