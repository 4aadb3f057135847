// dir_watch.h - waits for changes among the entries directly inside one directory, and for another
// directory taking its place.
#pragma once

#include <cstdint>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

// Watches a directory, not its subdirectories, for entries created, deleted or renamed and for
// changes of their contents, sizes, write times and attributes; and the entry that names it in the
// directory above, for its removal or replacement. Owns its notification descriptor; moves, never
// copies.
class DirWatch {
 public:
  DirWatch() = default;
  // Starts watching the open directory `dir_fd`, found at `path`; is_open() tells whether
  // notification could be set up. The watch follows that directory wherever it goes, even once
  // `path` names another.
  DirWatch(int dir_fd, const std::string& path);

  bool is_open() const noexcept { return fd_.valid(); }

  // Blocks until at least one change has been reported, then takes every report already waiting,
  // so that a burst of changes ends one wait. Returns false when the watch cannot be waited on (any
  // longer); the caller should then stop waiting rather than call again.
  bool wait_for_changes();

  // True while `path` names the directory watched (through symbolic links too).
  bool is_at(const std::string& path) const;

 private:
  enum class Drain { SOME, NONE, FAILED };
  Drain drain_events();
  bool is_ours(int wd, const char* name) const;

  UniqueFd fd_;
  int dir_wd_ = -1;
  int parent_wd_ = -1;  // -1 when the directory above cannot be watched
  std::string name_;    // the directory's name in the directory above
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

}  // namespace platform
