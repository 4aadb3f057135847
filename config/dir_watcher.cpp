// dir_watcher.cpp - the thread that follows changes in the data directory.
#include "config/dir_watcher.h"

#include <thread>
#include <utility>

#include "platform/file.h"

namespace config {

namespace {
bool is_self_present(const std::string& program_path) {
  // Presence is what counts: an installed program that may be run but not read (mode 0711) is
  // still there.
  return program_path.empty() || platform::path_exists(program_path);
}

enum class Replacement { same, replaced, self_gone };

// Waits until `data.path` names a directory again. The one served may come back (moved away and
// back): `same`. Another one is opened, watched and handed to the server, in that order, so that no
// change made in it after its "config" was read goes unseen.
Replacement await_replacement(platform::DirWatch& watch, const DataDirectory& data, const std::string& program_path) {
  for (;;) {
    if (!is_self_present(program_path)) return Replacement::self_gone;
    if (watch.is_at(data.path)) return Replacement::same;
    platform::UniqueFd dir = platform::open_directory(data.path.c_str());
    if (dir.valid()) {
      watch = platform::DirWatch(dir.get(), data.path);
      data.replace(std::move(dir));
      return Replacement::replaced;
    }
    std::this_thread::sleep_for(REPLACEMENT_POLL_INTERVAL);
  }
}
}  // namespace

void watch_main(platform::DirWatch watch, const DataDirectory& data, const std::string& program_path,
                const platform::StopRequests& stop) {
  // Several changes that arrive before the next wait give one reload.
  while (watch.wait_for_changes()) {
    switch (await_replacement(watch, data, program_path)) {
      case Replacement::same: data.reload(); break;
      case Replacement::replaced: break;
      case Replacement::self_gone: stop.request(0); return;
    }
  }
}

}  // namespace config
