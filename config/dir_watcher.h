// dir_watcher.h - reloads the configuration when the data directory changes, serves the directory
// that takes its place when it is replaced; asks for the end of the program when its own file is gone.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/dir_watch.h"
#include "platform/file_cache.h"
#include "platform/stop_requests.h"
#include "platform/unique_fd.h"

namespace config {

// The stack of the watcher thread: it reads the configuration and looks at the mapped files.
inline constexpr std::size_t WATCHER_STACK_SIZE = 256 * 1024;

// How often the data directory's path is tried once the directory served has gone from it, until a
// directory is there again.
inline constexpr std::chrono::milliseconds REPLACEMENT_POLL_INTERVAL{200};

// The data directory as the watcher keeps the server in step with it.
struct DataDirectory {
  std::string path;              // where the data directory is found
  std::function<void()> reload;  // rereads "config" of the directory served
  // Serves the directory given, just opened at `path`, instead of the one served, its "config" included.
  std::function<void(platform::UniqueFd)> replace;
};

// The watcher thread, on a watch of the directory served. For every burst of changes that `watch`
// reports: when the program's own file at `program_path` is gone, asks `stop` for the end with
// status 0 and returns; when `path` still names the directory served, reloads; otherwise (the
// directory was removed, moved away or replaced) waits for a directory at `path`, trying every
// REPLACEMENT_POLL_INTERVAL, and has it served and watched instead. Returns also when a watch can no
// longer be waited on; the server then runs on without reloads. An empty `program_path` means the
// file is unknown: it is not checked.
void watch_main(platform::DirWatch watch, const DataDirectory& data, const std::string& program_path,
                const platform::StopRequests& stop);

}  // namespace config
