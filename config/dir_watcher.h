// dir_watcher.h - reloads the configuration when the data directory changes; asks for the end of the
// program when its own file is gone.
#pragma once

#include <functional>
#include <string>

#include "platform/dir_watch.h"
#include "platform/file_cache.h"
#include "platform/stop_requests.h"

namespace config {

// The stack of the watcher thread: it reads the configuration and looks at the mapped files.
inline constexpr std::size_t WATCHER_STACK_SIZE = 256 * 1024;

// The watcher thread. For every burst of changes that `watch` reports: when the program's own file at
// `program_path` is gone, asks `stop` for the end with status 0 and returns; otherwise calls `reload`. Returns also
// when the watch can no longer be waited on; the server then runs on without reloads. An empty `program_path` means the
// file is unknown: it is not checked.
void watch_main(platform::DirWatch watch, const std::function<void()>& reload, const std::string& program_path,
                const platform::StopRequests& stop);

}  // namespace config
