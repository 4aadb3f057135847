// process.h - what the program learns about its own process (its file, its temporary directory), and
// how its heap is kept.
#pragma once

#include <string>

namespace platform {

// The running program's absolute path ("" when it cannot be found).
std::string self_executable_path();

// The value of the environment variable `name`, "" when it is not set.
std::string env_value(const char* name);

// The directory for temporary files: TEMP, else TMPDIR, else /tmp.
std::string temp_dir();

// The absolute form of `path`, resolved against the working directory when relative; `path` itself
// when that cannot be done.
std::string absolute_path(const std::string& path);

// True when the standard error stream is a terminal.
bool stderr_is_terminal();

// Keeps the heap in a few shared arenas rather than one per busy thread: with a thread per
// connection, per-thread arenas would each keep the memory of their largest result page.
void share_heap_arenas();

}  // namespace platform
