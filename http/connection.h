// connection.h - serves the requests of one connection, one after the other, until it ends.
#pragma once

#include "http/request_buffer.h"
#include "http/server.h"
#include "http/transport.h"
#include "platform/unique_fd.h"

namespace http {

// Reads requests from `transport` and answers each from `server` until the peer closes, a request is
// neither GET nor POST, or a head does not fit the request buffer. `place`, when there is one, tells
// the server's slots when the connection waits for its next request.
void serve_connection(const ConnectionContext& server, Transport& transport, ConnectionSlots::Place* place = nullptr);

// The thread body for one accepted socket: serves it, gives back its place, then closes it.
void connection_main(Server& server, platform::UniqueFd socket, ConnectionSlots::Place* place = nullptr);

}  // namespace http
