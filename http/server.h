// server.h - one running server: the directories it reads and writes, and what its connections share.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "config/config_file.h"
#include "http/connection_slots.h"
#include "http/page_base_url.h"
#include "http/result_pages.h"
#include "http/transport.h"
#include "platform/file_cache.h"
#include "platform/unique_fd.h"

namespace http {

struct ServerPaths {
  std::string data_dir;         // the dictionary: served files, "index.ind", articles, "config"
  std::string result_page_dir;  // where result pages are written and removed again
};

// How much of the server one connection, and one peer, may hold.
struct ServerLimits {
  // Connections served at once. When every place is taken, a newcomer has the place of the idle
  // keep-alive connection that has waited longest, of the peer that holds the most places; while
  // none is idle, further connections wait in the listen backlog until one ends.
  int max_connections = 1024;
  // Connections served at once for one peer address; further ones are closed at once. Enough for any
  // browser, and small enough that one host cannot take every place.
  int max_per_peer = 64;
  // A request's head (and a POST's body) must have arrived this long after its first bytes, however
  // slowly they trickle in.
  std::chrono::milliseconds head_deadline{10'000};
  // A connection that sends nothing for this long is closed; so is one that takes nothing we send.
  std::chrono::milliseconds idle_timeout{60'000};
  // How long a connection must have waited for its next request before a newcomer may have its
  // place: a browser sends on a connection it has just opened or just used.
  std::chrono::milliseconds idle_before_yield{2'000};
  // A response that, after its first window, averages less than `min_send_rate` bytes a second over
  // the last window is given up: holding a place costs a reader real bandwidth.
  std::chrono::milliseconds send_window{30'000};
  std::size_t min_send_rate = 1024;
};

// What the requests of every connection use of their server.
struct ConnectionContext {
  const ServerLimits& limits;
  // The files read from the data directory: served files, the index, the articles.
  platform::FileCache& files;
  config::ConfigStore& config;
  BaseUrlStore& base_url;
  ResultPages& result_pages;
};

// What every connection of one server shares. Built by the program at start-up (or by a test on a
// temporary directory), then used from the accept thread, the connection threads and the watcher.
// Nothing here reads the process's working directory: files are opened relative to the data
// directory, which the server holds open.
class Server {
 public:
  // How many files the server keeps mapped between requests.
  static constexpr std::size_t FILE_CACHE_CAPACITY = 256;

  // Opens the data directory and loads its configuration, and removes the result pages an earlier
  // run left behind. `port` gives the base URL of result pages until a request names its Host.
  Server(ServerPaths paths, int port, const ServerLimits& limits = {});
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // False when the data directory could not be opened.
  bool is_open() const { return files_.dir_fd() >= 0; }
  // The data directory served now; valid until it is replaced.
  int data_dir_fd() const { return files_.dir_fd(); }
  const ServerPaths& paths() const { return paths_; }
  const ServerLimits& limits() const { return limits_; }

  // Serves the requests of one connection until it ends. Any thread, any number at once.
  void serve(Transport& transport, ConnectionSlots::Place* place = nullptr);
  ConnectionContext connection_context() { return {limits_, files_, config_, base_url_, result_pages_}; }
  // The places of the connections being served.
  ConnectionSlots& connections() { return connections_; }

  // Rereads "config" and publishes it to the requests that start afterwards. Any thread; the watcher
  // calls it when the data directory changes.
  // Also lets the file cache go of the files removed or replaced since they were mapped.
  config::LoadResult reload();

  // Serves the directory `dir` from now on, in place of the data directory: the one at the data
  // directory's path after that was removed or replaced. Its "config" is loaded. Any thread.
  config::LoadResult replace_data_dir(platform::UniqueFd dir);

  // Called once, by the thread that ends the process: no result page is left behind.
  void close_result_pages() { result_pages_.close(); }

 private:
  ServerPaths paths_;
  ServerLimits limits_;
  // Owns the data directory. Its replacement and the reloads of "config" take dir_lock_, so that a
  // reload reads the directory in force.
  platform::FileCache files_;
  std::mutex dir_lock_;
  config::ConfigStore config_;
  BaseUrlStore base_url_;
  ResultPages result_pages_;
  ConnectionSlots connections_;
};

}  // namespace http
