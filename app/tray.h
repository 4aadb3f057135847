// tray.h - the tray icon as the program sees it: the module that draws it is found and loaded at run
// time, and only where a display is, so that a program without a desktop never loads a toolkit.
#pragma once

#include <functional>

#include "app/tray_module.h"
#include "platform/stop_requests.h"

namespace app {

class Tray {
 public:
  // Made on the main thread before any other thread starts. Where DISPLAY or WAYLAND_DISPLAY names
  // a display that answers, loads the tray module (next to the program, or in ../lib/tavos/ of an
  // install) and lets it connect. Where a display is named but the module, its toolkit or the
  // display cannot be used, says so in one line on stderr; there will be no icon then. `finish` ends
  // the process with a status and does not return: the tray calls it when its display goes away
  // while the toolkit runs, once a stop has been asked for.
  Tray(const platform::StopRequests& stop, std::function<void()> open_start_page, std::function<void(int)> finish);
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;
  // Closes the display when the program returns without having run.
  ~Tray();

  // Runs the main thread until a stop is asked for and returns the stop's status: with the icon
  // where the desktop has a tray, else as a plain wait on the stop.
  int run_until_stopped();

 private:
  static int take_stop(void* context);
  static void request_stop(void* context, int status);
  static void open_start_page(void* context);
  [[noreturn]] static void display_lost(void* context);

  const platform::StopRequests& stop_;
  std::function<void()> open_start_page_;
  std::function<void(int)> finish_;
  tavos_tray_host host_{};
  const tavos_tray_module* module_ = nullptr;
  tavos_tray* tray_ = nullptr;
};

}  // namespace app
