// config_file.h - reads the optional file "config": path aliases and the base for link rewriting.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace config {

inline constexpr int ALIAS_SLOTS = 10;
inline constexpr std::size_t LINK_BUFFER_SIZE = 256;
// How much of "config" is read. Ten aliases and a link base take a few kilobytes even with
// comments; the bound keeps a huge file, or one that never ends, from stalling start-up or a reload.
inline constexpr std::size_t CONFIG_READ_LIMIT = 64 * 1024;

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

// What a load found at "config".
struct LoadResult {
  platform::ReadStatus status = platform::ReadStatus::absent;
  int error = 0;  // why a failed file could not be read (an errno value)
  bool operator==(const LoadResult&) const = default;
};

// The configuration in force for one server: the snapshot that requests read, and the reloads that
// replace it whole. Reloads read the file outside the lock and run one at a time, so the snapshot
// published last is the file read last.
class ConfigStore {
 public:
  ConfigStore();
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  // Rebuilds the configuration from the file "config" in the directory `dir_fd` and publishes it; a
  // missing file gives no aliases and no link rewriting, and so does anything there but a regular
  // file. Of a file larger than CONFIG_READ_LIMIT only that much is read. Any thread.
  LoadResult load(int dir_fd);

  // The configuration in force: an empty one until the first load.
  std::shared_ptr<const Config> current() const;

  // Counts the snapshots published; it changes with every load.
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

 private:
  std::mutex reload_lock_;                   // one reload at a time
  mutable std::mutex config_lock_;           // held only to swap or copy the pointer
  std::shared_ptr<const Config> published_;  // guarded by config_lock_
  std::atomic<std::uint64_t> generation_{1};
};

// A connection's view of a store. Looking at it costs one atomic load while no reload has happened
// since the last look; only after a reload is the store's lock taken, to fetch the new snapshot.
// Owned by one thread.
class ConfigView {
 public:
  explicit ConfigView(const ConfigStore& store) : store_(store) {}
  const Config& get();

 private:
  const ConfigStore& store_;
  std::shared_ptr<const Config> config_;
  std::uint64_t generation_ = 0;
};

// Parses the lines of an open "config" stream into `out`, which is cleared first, and derives its
// link_replacement. The stream is read as text: CR LF counts as one line feed.
void parse_config(std::FILE* file, Config& out);

// Parses `text` as the contents of a "config" file into `out`, as parse_config does.
void parse_config_text(std::string_view text, Config& out);

// In place: cut at the first blank, then at the first tab; a non-empty result not ending in "/" or
// "\\" gets a "/".
void normalize_dir_string(std::string& text);

}  // namespace config
