// server.h - one running server: the directories it reads and writes, and what its connections share.
#pragma once

#include <atomic>
#include <string>

#include "config/config_file.h"
#include "http/page_base_url.h"
#include "http/transport.h"
#include "platform/file_cache.h"
#include "platform/unique_fd.h"

namespace http {

struct ServerPaths {
  std::string data_dir;         // the dictionary: served files, "index.ind", articles, "config"
  std::string result_page_dir;  // where result pages are written and removed again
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
  Server(ServerPaths paths, int port);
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

  // Counts the connections being served. try_add_connection is false, with nothing counted, when
  // `limit` are served already.
  bool try_add_connection(int limit);
  void remove_connection() { live_connections_.fetch_sub(1, std::memory_order_relaxed); }

 private:
  ServerPaths paths_;
  platform::UniqueFd data_dir_;
  platform::FileCache files_;
  config::ConfigStore config_;
  BaseUrlStore base_url_;
  std::atomic<unsigned> result_file_counter_{0};
  std::atomic<int> live_connections_{0};
};

}  // namespace http
