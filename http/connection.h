// connection.h - serves the requests of one connection, one after the other, until it ends.
#pragma once

#include <cstddef>

#include "http/transport.h"
#include "platform/unique_fd.h"

namespace http {

// The request buffer: a request head (and a POST body) must fit in its 4095 bytes of data.
inline constexpr std::size_t REQUEST_BUFFER_SIZE = 4096;

class Server;

// Reads requests from `transport` and answers each from `server` until the peer closes, a request is
// neither GET nor POST, or a head does not fit the request buffer.
void serve_connection(Server& server, Transport& transport);

// The thread body for one accepted socket: serves it, then closes it.
void connection_main(Server& server, platform::UniqueFd socket);

}  // namespace http
