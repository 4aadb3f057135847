// desktop.h - a desktop for the tray tests: a virtual X server, a tray host on it, and what a person
// would do and see there (clicks through xdotool, the screen's pixels, the menus that are open).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/wait.h"

namespace traytest {

using Env = std::vector<std::pair<std::string, std::string>>;

// True when `program` is found on PATH.
bool have_program(const std::string& program);

// A child process with extra environment variables and its output in `log_path`; SIGTERM, then
// SIGKILL, when the object goes.
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& argv, const Env& env, const std::string& log_path);
  // Takes over a process started otherwise.
  static Child adopt(pid_t pid) {
    Child child;
    child.pid_ = pid;
    return child;
  }
  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  Child& operator=(Child&& other) noexcept;
  ~Child();
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool running();

 private:
  void end();
  pid_t pid_ = -1;
};

// Runs a command to its end (at most `timeout`); its exit status, or -1. Output is discarded
// unless `output` is given.
int run(const std::vector<std::string>& argv, const Env& env, std::chrono::milliseconds timeout,
        std::string* output = nullptr);

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  int center_x() const { return x + width / 2; }
  int center_y() const { return y + height / 2; }
};

// Xvfb on a display number of its own choice (-displayfd), kept across clients (-noreset).
class VirtualDisplay {
 public:
  VirtualDisplay();  // check ok()
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool ok() const { return connection_ != nullptr; }
  const std::string& name() const { return name_; }  // for DISPLAY, e.g. ":3"
  Env env() const { return {{"DISPLAY", name_}}; }

  // The bounding box of the star's green on the screen, if any is shown.
  std::optional<Rect> find_star();
  // The menus that are open: mapped top-level windows of a menu's type.
  std::vector<Rect> open_menus();
  // Whether an XEmbed tray has taken its selection on screen 0.
  bool has_xembed_tray();

  // xdotool: moves the pointer to (x, y) and clicks `button` `count` times in quick succession.
  bool click(int x, int y, int button, int count = 1);
  bool key(const std::string& name);
  // A PNG of the whole screen (imagemagick's import).
  bool screenshot(const std::string& path);

  // Ends the X server, as when a session ends under its programs.
  void end() { server_ = Child(); }

 private:
  Child server_;
  std::string name_;
  void* connection_ = nullptr;  // xcb_connection_t
  std::string dir_;
};

// Polls `done` every 50 ms until it holds or `timeout` has passed: the probes here ask the X server
// and the session bus, which need not be asked more often.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return testsupport::eventually(done, timeout, std::chrono::milliseconds(50));
}

// A tray host on the display, with its own configuration and cache directories.
class TrayHost {
 public:
  enum class Kind { trayer, xfce4_panel };
  static const char* program(Kind kind) { return kind == Kind::trayer ? "trayer" : "xfce4-panel"; }

  TrayHost(Kind kind, VirtualDisplay& display);
  ~TrayHost();
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  // Waits (bounded) until the host takes icons: trayer's XEmbed selection, or xfce4-panel's
  // StatusNotifierItem watcher on the session bus.
  bool ready();
  std::string log() const;

 private:
  Kind kind_;
  VirtualDisplay& display_;
  std::string dir_;
  Child child_;
};

inline void PrintTo(TrayHost::Kind kind, std::ostream* out) { *out << TrayHost::program(kind); }

// True when the session bus has an owner for `name`.
bool bus_name_owned(const std::string& name);

}  // namespace traytest
