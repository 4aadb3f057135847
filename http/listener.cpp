// listener.cpp - the accept loop and the connection threads it starts.
#include "http/listener.h"

#include "http/connection.h"
#include "http/server.h"
#include "platform/socket.h"
#include "platform/threads.h"

namespace http {

void accept_main(Server& server, platform::UniqueFd listener, const platform::StopRequests& stop) {
  ConnectionSlots& slots = server.connections();
  for (;;) {
    // While every place is busy, new connections wait in the backlog rather than being turned away.
    slots.wait_for_room();
    platform::Accepted accepted = platform::accept_connection(listener.get());
    if (accepted.status == platform::AcceptStatus::fatal) {
      stop.request(1);
      return;
    }
    if (accepted.status == platform::AcceptStatus::retry) continue;
    // A peer past its share has its connection closed by the owner's destructor: it sees it end at
    // once, and the others keep their places.
    ConnectionSlots::Place* place = slots.take(accepted.peer, accepted.fd.get());
    if (!place) continue;
    auto serve = [&server, place, socket = std::move(accepted.fd)]() mutable {
      connection_main(server, std::move(socket), place);
    };
    // A thread that cannot be started destroys the callable, and with it the socket. Only this
    // thread shuts connections down, so the place may be given back after the close.
    if (!platform::start_thread(std::move(serve), CONNECTION_STACK_SIZE)) slots.give_back(place);
  }
}

}  // namespace http
