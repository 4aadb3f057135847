// server.cpp - one running server: its data directory, configuration and shared counters.
#include "http/server.h"

#include "http/connection.h"
#include "platform/file.h"

namespace http {

namespace {
BaseUrl localhost_url(int port) { return base_url_for_host("localhost:" + std::to_string(port)); }
}  // namespace

Server::Server(ServerPaths paths, int port, const ServerLimits& limits)
    : paths_(std::move(paths)),
      limits_(limits),
      data_dir_(platform::open_directory(paths_.data_dir.c_str())),
      files_(data_dir_.get(), FILE_CACHE_CAPACITY),
      base_url_(localhost_url(port)),
      result_pages_(paths_.result_page_dir),
      connections_(limits.max_connections, limits.max_per_peer) {
  if (data_dir_.valid()) reload();
  result_pages_.remove_stale_pages();
}

void Server::serve(Transport& transport) { serve_connection(connection_context(), transport); }

}  // namespace http
