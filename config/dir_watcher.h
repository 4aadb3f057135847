// dir_watcher.h - reloads the configuration when the working directory changes; ends the program
// when its own file is gone.
#pragma once

#include <string>

namespace config {

// Starts the watcher thread. `program_path` is the program's own absolute path.
// Returns false when the thread could not be started (the server then runs without reloads).
bool start_watcher(std::string program_path);

// Ends the process with status 0 when the file at `program_path` cannot be opened.
void check_self_present(const std::string& program_path);

}  // namespace config
