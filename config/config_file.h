// config_file.h - reads the optional file "config": path aliases and the base for link rewriting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace config {

inline constexpr int ALIAS_SLOTS = 10;
inline constexpr std::size_t LINK_BUFFER_SIZE = 256;

// One alias. An empty slot (and every slot after it) has no prefix.
struct AliasEntry {
  bool in_use = false;
  std::string prefix;  // normalized by normalize_dir_string
  std::string target;  // normalized by normalize_dir_string
};

// One complete configuration. Built whole by load_config and never changed afterwards, so a
// request can keep using the one it took while a reload publishes the next.
struct Config {
  AliasEntry alias_table[ALIAS_SLOTS];
  char link_base[LINK_BUFFER_SIZE] = {};
  // Empty (no rewriting) or exactly as long as online_base_url.
  char link_replacement[LINK_BUFFER_SIZE] = {};
};

// Guards the published configuration. Held only to swap or copy the snapshot pointer, never while
// a file is read or a request is served.
extern std::mutex config_lock;

// Rebuilds the configuration from "config" in the working directory and publishes it; a missing file
// gives no aliases and no link rewriting. The file is read outside config_lock. Any thread may call
// it; reloads run one at a time. REQUIRES: the caller does not hold config_lock.
void load_config();

// The configuration in force: an empty one until load_config has run. Takes config_lock for the copy
// of the pointer only. REQUIRES: the caller does not hold config_lock.
std::shared_ptr<const Config> current_config();

// A connection's view of the configuration in force. Looking at it costs one atomic load while no
// reload has happened since the last look; only after a reload is config_lock taken, to fetch the
// new snapshot. Owned by one thread.
class ConfigView {
 public:
  const Config& get();

 private:
  std::shared_ptr<const Config> config_;
  std::uint64_t generation_ = 0;
};

// Parses the lines of an open "config" stream into `out`, which is cleared first, and derives its
// link_replacement. No globals. The stream is read as text: CR LF counts as one line feed.
void parse_config(std::FILE* file, Config& out);

// Empties every slot and link_base of `cfg`.
void clear_aliases(Config& cfg);

// In place: cut at the first blank, then at the first tab; a non-empty result not ending in "/" or
// "\\" gets a "/".
void normalize_dir_string(std::string& text);

}  // namespace config
