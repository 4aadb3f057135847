// listener.cpp - the accept loop and the connection threads it starts.
#include "http/listener.h"

#include "http/connection.h"
#include "http/server.h"
#include "platform/socket.h"
#include "platform/threads.h"

namespace http {

void accept_main(Server& server, platform::UniqueFd listener, const platform::StopRequests& stop) {
  for (;;) {
    platform::Accepted accepted = platform::accept_connection(listener.get());
    if (accepted.status == platform::AcceptStatus::fatal) {
      stop.request(1);
      return;
    }
    if (accepted.status == platform::AcceptStatus::retry) continue;
    // Past the limit the connection is closed by its owner's destructor: the client sees it end at once.
    if (!server.try_add_connection(MAX_CONNECTIONS)) continue;
    auto serve = [&server, socket = std::move(accepted.fd)]() mutable {
      connection_main(server, std::move(socket));
      server.remove_connection();
    };
    // A thread that cannot be started destroys the callable, and with it the socket.
    if (!platform::start_thread(std::move(serve), CONNECTION_STACK_SIZE)) server.remove_connection();
  }
}

}  // namespace http
