// dir_watcher.h - reloads the configuration when the working directory changes; ends the program
// when its own file is gone.
#pragma once

#include <string>

#include "platform/dir_watch.h"

namespace config {

// Starts watching the working directory (not its subdirectories) and the detached watcher thread.
// The watch is in place when this returns, so a change made after it is seen. `program_path` is the
// program's own absolute path. Returns false when the watch or the thread could not be set up; the
// server then runs on without reloads.
bool start_watcher(std::string program_path);

// The watcher thread: for every burst of changes in `watch`, check_self_present and then
// load_config. Returns only when the watch can no longer be waited on.
void watch_main(platform::DirWatch watch, std::string program_path);

// Ends the process with status 0 (through platform::end_process, which removes the tray icon) when
// the file at `program_path` cannot be opened. An empty path means the program's file is unknown:
// nothing is checked.
void check_self_present(const std::string& program_path);

}  // namespace config
