// connection.h - serves the requests of one connection, one after the other, until it ends.
#pragma once

#include <cstddef>
#include <string>

#include "http/transport.h"

namespace http {

// The request buffer: a request head (and a POST body) must fit in its 4095 bytes of data.
inline constexpr std::size_t REQUEST_BUFFER_SIZE = 4096;
// A connection that sends nothing for this long is closed.
inline constexpr int IDLE_TIMEOUT_SECONDS = 60;

// Where result pages are written: "<dir>/tmpeo<N>.html". Set once before the first connection.
void set_result_page_dir(std::string dir);

// Reads requests from `transport` and answers each until the peer closes, a request is neither GET
// nor POST, or a head does not fit the request buffer.
void serve_connection(Transport& transport);

// The thread body for one accepted socket: serves it, then closes it.
void connection_main(int socket_fd);

}  // namespace http
