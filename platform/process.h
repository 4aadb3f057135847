// process.h - ending the process from any thread, and the program's own path.
#pragma once

#include <string>

namespace platform {

// Runs the hook set by set_before_exit (removing the tray icon), then ends the whole process at once
// with `status`: no destructors run, other threads are not joined.
[[noreturn]] void end_process(int status);

// A function run by end_process just before the process ends. Set once at start-up.
void set_before_exit(void (*hook)());

// The running program's absolute path ("" when it cannot be found).
std::string self_executable_path();

// The directory for temporary files: TEMP, else TMPDIR, else /tmp.
std::string temp_dir();

}  // namespace platform
