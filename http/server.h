// server.h - one running server: the directories it reads and writes, and what its connections share.
#pragma once

#include <chrono>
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
  // Connections served at once; further ones wait in the listen backlog until one ends.
  int max_connections = 1024;
  // Connections served at once for one peer address; further ones are closed at once. Enough for any
  // browser, and small enough that one host cannot take every place.
  int max_per_peer = 64;
  // A request's head (and a POST's body) must have arrived this long after its first bytes, however
  // slowly they trickle in.
  std::chrono::milliseconds head_deadline{10'000};
  // A connection that sends nothing for this long is closed; so is one that takes nothing we send.
  std::chrono::milliseconds idle_timeout{60'000};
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
  bool is_open() const { return data_dir_.valid(); }
  const ServerPaths& paths() const { return paths_; }
  const ServerLimits& limits() const { return limits_; }

  // Serves the requests of one connection until it ends. Any thread, any number at once.
  void serve(Transport& transport);
  ConnectionContext connection_context() { return {limits_, files_, config_, base_url_, result_pages_}; }
  // The places of the connections being served.
  ConnectionSlots& connections() { return connections_; }

  // Rereads "config" and publishes it to the requests that start afterwards. Any thread; the watcher
  // calls it when the data directory changes.
  void reload() { config_.load(data_dir_.get()); }

  // Called once, by the thread that ends the process: no result page is left behind.
  void close_result_pages() { result_pages_.close(); }

 private:
  ServerPaths paths_;
  ServerLimits limits_;
  platform::UniqueFd data_dir_;
  platform::FileCache files_;
  config::ConfigStore config_;
  BaseUrlStore base_url_;
  ResultPages result_pages_;
  ConnectionSlots connections_;
};

}  // namespace http
