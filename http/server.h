// server.h - one running server: the directories it reads and writes, and what its connections share.
#pragma once

#include <atomic>
#include <chrono>
#include <shared_mutex>
#include <string>

#include "config/config_file.h"
#include "http/connection_slots.h"
#include "http/page_base_url.h"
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

// What every connection of one server shares. Built by the program at start-up (or by a test on a
// temporary directory), then used from the accept thread, the connection threads and the watcher.
// Nothing here reads the process's working directory: files are opened relative to the data
// directory, which the server holds open.
class Server {
 public:
  // How many files the server keeps mapped between requests.
  static constexpr std::size_t FILE_CACHE_CAPACITY = 256;

  // Opens the data directory and loads its configuration. `port` gives the base URL of result pages
  // until a request names its Host.
  Server(ServerPaths paths, int port, const ServerLimits& limits = {});
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // False when the data directory could not be opened.
  bool is_open() const { return data_dir_.valid(); }
  const ServerPaths& paths() const { return paths_; }
  int data_dir_fd() const { return data_dir_.get(); }
  // The files read from the data directory: served files, the index, the articles.
  platform::FileCache& files() { return files_; }

  // Serves the requests of one connection until it ends. Any thread, any number at once.
  void serve(Transport& transport);

  // Rereads "config" and publishes it to the requests that start afterwards. Any thread.
  void reload_config() { config_.load(data_dir_.get()); }
  config::ConfigStore& config() { return config_; }

  BaseUrlStore& base_url() { return base_url_; }

  // The number for the next result page; every search of the run gets a distinct one.
  unsigned next_result_page_number() { return result_file_counter_.fetch_add(1, std::memory_order_relaxed); }

  // A result page lives in the result page directory only between its writing and its removal. A
  // search holds this while its page is there; the stop of the program takes it for good, so that it
  // waits for the pages in between and lets no other begin: the program never leaves one behind.
  std::shared_lock<std::shared_mutex> hold_result_page() { return std::shared_lock(result_pages_); }
  // Called once, by the thread that ends the process.
  void close_result_pages() { result_pages_.lock(); }

  const ServerLimits& limits() const { return limits_; }
  // The places of the connections being served.
  ConnectionSlots& connections() { return connections_; }

 private:
  ServerPaths paths_;
  ServerLimits limits_;
  platform::UniqueFd data_dir_;
  platform::FileCache files_;
  config::ConfigStore config_;
  BaseUrlStore base_url_;
  std::atomic<unsigned> result_file_counter_{0};
  std::shared_mutex result_pages_;
  ConnectionSlots connections_;
};

}  // namespace http
