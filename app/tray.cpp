// tray.cpp - finds, loads and runs the tray module; without one the main thread just waits.
#include "app/tray.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/display.h"
#include "platform/file.h"
#include "platform/process.h"

namespace app {

namespace {

void say_no_icon(const std::string& why) { std::fprintf(stderr, "tavos: no tray icon: %s\n", why.c_str()); }

// The module beside the program (a build) or in the install's lib/tavos/ (bin/../lib/tavos).
std::string find_module() {
  const std::string self = platform::self_executable_path();
  const std::size_t slash = self.rfind('/');
  if (slash == std::string::npos) return "";
  const std::string dir = self.substr(0, slash);
  for (const std::string& candidate :
       {dir + "/" TAVOS_TRAY_MODULE_NAME, dir + "/../lib/tavos/" TAVOS_TRAY_MODULE_NAME}) {
    if (platform::path_exists(candidate)) return candidate;
  }
  return "";
}

// The module's table, or null with `why`. A loaded module stays loaded: its toolkit cannot be
// unloaded safely.
const tavos_tray_module* load_module(std::string& why) {
  const std::string path = find_module();
  if (path.empty()) {
    why = TAVOS_TRAY_MODULE_NAME " is neither next to the program nor in ../lib/tavos/";
    return nullptr;
  }
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // Mostly a missing Qt: the module needs libQt6Widgets.so.6 and what it links.
    const char* error = ::dlerror();
    why = "cannot load " + path + " (" + (error != nullptr ? error : "unknown error") + ")";
    return nullptr;
  }
  auto entry = reinterpret_cast<tavos_tray_entry_fn>(::dlsym(handle, TAVOS_TRAY_ENTRY_NAME));
  const tavos_tray_module* module = entry != nullptr ? entry() : nullptr;
  if (module == nullptr || module->interface_version != TAVOS_TRAY_INTERFACE) {
    why = path + " belongs to another version of tavos";
    return nullptr;
  }
  return module;
}

}  // namespace

Tray::Tray(const platform::StopRequests& stop, std::function<void()> open_start_page, std::function<void(int)> finish)
    : stop_(stop), open_start_page_(std::move(open_start_page)), finish_(std::move(finish)) {
  const platform::DisplayReach display = platform::probe_display();
  if (!display.named) return;  // headless: nothing is loaded, nothing is said
  if (!display.x11 && !display.wayland) {
    say_no_icon(display.why);
    return;
  }
  std::string why;
  module_ = load_module(why);
  if (module_ == nullptr) {
    say_no_icon(why);
    return;
  }
  host_.x11 = display.x11 ? 1 : 0;
  host_.wayland = display.wayland ? 1 : 0;
  host_.stop_fd = stop_.wait_fd();
  host_.context = this;
  host_.take_stop = &Tray::take_stop;
  host_.request_stop = &Tray::request_stop;
  host_.open_start_page = &Tray::open_start_page;
  host_.display_lost = &Tray::display_lost;
  char reason[256] = "";
  tray_ = module_->open(&host_, reason, sizeof reason);
  if (tray_ == nullptr) say_no_icon(reason);
}

Tray::~Tray() {
  if (tray_ != nullptr) module_->close(tray_);
}

int Tray::run_until_stopped() {
  if (tray_ != nullptr) {
    char reason[256] = "";
    const int status = module_->run(tray_, reason, sizeof reason);
    if (status != TAVOS_TRAY_NO_TRAY) return status;
    // No tray came: the program serves on without an icon, and without its display.
    say_no_icon(reason);
    module_->close(tray_);
    tray_ = nullptr;
  }
  return stop_.wait();
}

int Tray::take_stop(void* context) {
  const std::optional<int> status = static_cast<Tray*>(context)->stop_.take();
  return status ? *status : -1;
}

void Tray::request_stop(void* context, int status) { static_cast<Tray*>(context)->stop_.request(status); }

void Tray::open_start_page(void* context) { static_cast<Tray*>(context)->open_start_page_(); }

void Tray::display_lost(void* context) {
  // The toolkit is left as it is, never to be entered again; the server threads never touched it.
  // The program serves on until a stop is asked for, and ends the way every stop ends it.
  say_no_icon("the display went away");
  Tray& tray = *static_cast<Tray*>(context);
  tray.finish_(tray.stop_.wait());
  std::abort();  // finish does not return
}

}  // namespace app
