// dir_watch.h - waits for changes among the entries directly inside one directory.
#pragma once

#include "platform/unique_fd.h"

namespace platform {

// Watches a directory, not its subdirectories, for entries created, deleted or renamed and for
// changes of their contents, sizes, write times and attributes. Owns its notification descriptor; moves, never copies.
class DirWatch {
 public:
  DirWatch() = default;
  // Starts watching `dir`; is_open() tells whether notification could be set up.
  explicit DirWatch(const char* dir);

  bool is_open() const noexcept { return fd_.valid(); }

  // Blocks until at least one change has been reported, then takes every report already waiting,
  // so that a burst of changes ends one wait. Returns false when the watch cannot be waited on (any
  // longer); the caller should then stop waiting rather than call again.
  bool wait_for_changes();

 private:
  UniqueFd fd_;
};

}  // namespace platform
