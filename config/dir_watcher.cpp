// dir_watcher.cpp - the thread that follows changes in the data directory.
#include "config/dir_watcher.h"

#include "platform/file.h"

namespace config {

namespace {
bool is_self_present(const std::string& program_path) {
  // Presence is what counts: an installed program that may be run but not read (mode 0711) is
  // still there.
  return program_path.empty() || platform::path_exists(program_path);
}
}  // namespace

void watch_main(platform::DirWatch watch, ConfigStore& store, int data_dir_fd, const std::string& program_path,
                const platform::StopRequests& stop, platform::FileCache& files) {
  // Several changes that arrive before the next wait give one reload.
  while (watch.wait_for_changes()) {
    if (!is_self_present(program_path)) {
      stop.request(0);
      return;
    }
    store.load(data_dir_fd);
    files.drop_stale();
  }
}

}  // namespace config
