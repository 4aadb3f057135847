// dir_watcher.cpp - the thread that follows changes in the working directory.
#include "config/dir_watcher.h"

#include <system_error>
#include <thread>
#include <utility>

#include "config/config_file.h"
#include "platform/file.h"
#include "platform/process.h"

namespace config {

bool start_watcher(std::string program_path) {
  // Set up here rather than on the new thread, so that no change after start-up goes unseen.
  platform::DirWatch watch(".");
  if (!watch.is_open()) return false;
  try {
    std::thread(watch_main, std::move(watch), std::move(program_path)).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void watch_main(platform::DirWatch watch, std::string program_path) {
  // Several changes that arrive before the next wait give one reload.
  while (watch.wait_for_changes()) {
    check_self_present(program_path);
    load_config();
  }
}

void check_self_present(const std::string& program_path) {
  if (program_path.empty()) return;
  // Presence is what counts: an installed program that may be run but not read (mode 0711) is
  // still there.
  if (platform::path_exists(program_path)) return;
  platform::end_process(0);
}

}  // namespace config
