// server.cpp - one running server: its data directory, configuration and shared counters.
#include "http/server.h"

#include "http/connection.h"
#include "platform/file.h"

namespace http {

namespace {
BaseUrl localhost_url(int port) { return base_url_for_host("localhost:" + std::to_string(port)); }
}  // namespace

Server::Server(ServerPaths paths, int port)
    : paths_(std::move(paths)),
      data_dir_(platform::open_directory(paths_.data_dir.c_str())),
      files_(data_dir_.get(), FILE_CACHE_CAPACITY),
      base_url_(localhost_url(port)) {
  if (data_dir_.valid()) reload_config();
}

void Server::serve(Transport& transport) { serve_connection(*this, transport); }

bool Server::try_add_connection(int limit) {
  if (live_connections_.fetch_add(1, std::memory_order_relaxed) < limit) return true;
  live_connections_.fetch_sub(1, std::memory_order_relaxed);
  return false;
}

}  // namespace http
