// server.cpp - one running server: its data directory, configuration and shared counters.
#include "http/server.h"

#include "http/connection.h"
#include "platform/file.h"

namespace http {

namespace {
BaseUrl localhost_url(int port) { return base_url_for_host("localhost:" + std::to_string(port)); }
}  // namespace

// The file cache starts with no directory (-1), so is_open() stays false if the open below fails.
// result_pages_ reads paths_ after the move, which works because paths_ is declared, and so
// initialised, before it.
Server::Server(ServerPaths paths, int port, const ServerLimits& limits)
    : paths_(std::move(paths)),
      limits_(limits),
      files_(-1, FILE_CACHE_CAPACITY),
      base_url_(localhost_url(port)),
      result_pages_(paths_.result_page_dir),
      connections_(limits.max_connections, limits.max_per_peer, limits.idle_before_yield) {
  platform::UniqueFd dir = platform::open_directory(paths_.data_dir.c_str());
  // When the open fails, no configuration is loaded and the directory stays unset. The load's
  // result is dropped here.
  if (dir.valid()) replace_data_dir(std::move(dir));
  result_pages_.remove_stale_pages();
}

config::LoadResult Server::reload() {
  std::scoped_lock lock(dir_lock_);
  // dir_lock_ keeps replace_data_dir from swapping the directory between this load and the sweep
  // of the cache.
  config::LoadResult result = config_.load(files_.dir_fd());
  files_.drop_stale();
  return result;
}

config::LoadResult Server::replace_data_dir(platform::UniqueFd dir) {
  std::scoped_lock lock(dir_lock_);
  files_.reset_directory(std::move(dir));
  // The load runs under the same lock as the swap, so a concurrent reload never reads the
  // directory being replaced.
  return config_.load(files_.dir_fd());
}

void Server::serve(Transport& transport, ConnectionSlots::Place* place) {
  serve_connection(connection_context(), transport, place);
}

}  // namespace http
