// listener.h - the accept loop: one thread per accepted connection.
#pragma once

#include <cstddef>

#include "platform/stop_requests.h"
#include "platform/unique_fd.h"

namespace http {

class Server;

// Stack sizes of the threads the server runs. A connection thread needs a few pages for its
// buffers and one search; the rest is headroom.
inline constexpr std::size_t CONNECTION_STACK_SIZE = 1024 * 1024;
inline constexpr std::size_t ACCEPT_STACK_SIZE = 256 * 1024;

// Accepts connections on `listener` and serves each from `server` on a thread of its own, within the
// server's limits. When the listener cannot be used any more, asks `stop` for the end with status 1
// and returns.
void accept_main(Server& server, platform::UniqueFd listener, const platform::StopRequests& stop);

}  // namespace http
