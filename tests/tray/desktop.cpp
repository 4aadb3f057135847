// desktop.cpp - Xvfb, the tray hosts, xdotool and a few X queries through xcb.
#include "desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "support/files.h"

// Read by environment_with, which passes every inherited variable on to spawned programs after the
// extra ones.
extern char** environ;

namespace traytest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Builds "NAME=value" strings with the extra variables first and then every inherited entry
// unchanged, so a name given in `env` and also inherited appears twice in the result.
std::vector<std::string> environment_with(const Env& env) {
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);  // the first entry counts
  for (char** e = environ; *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

// Starts argv[0] through a PATH search with stdin on /dev/null and stdout and stderr appended to
// `log_path` (or /dev/null when it is empty); returns the pid, or -1 when posix_spawnp reports an
// error.
pid_t spawn(const std::vector<std::string>& argv, const Env& env, const std::string& log_path) {
  std::vector<std::string> args = argv;
  std::vector<std::string> vars = environment_with(env);
  std::vector<char*> argp, envp;
  // argp and envp point into the buffers of these local copies, which must stay alive until
  // posix_spawnp has returned.
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log_path.empty() ? "/dev/null" : log_path.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  // File actions run in order in the child, so this dup2 has to follow the open of descriptor 1
  // for stderr to land in the same log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that what it starts goes with it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's own pid its group id, which is what Child::end and run() rely on
  // when they signal -pid.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argp[0], &actions, &attr, argp.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return pid;
}

// The exit status once `pid` has ended within `timeout`; -1 for a signal; nullopt while it runs.
std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    // A successful waitpid reaps the child, so a caller must not wait on the same pid again;
    // polling every 10 ms means the wait can overrun `timeout` by about that much.
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

// Interns with only_if_exists 0, so the server creates a missing atom; a missing reply gives
// XCB_ATOM_NONE, which the callers treat as matching nothing.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t a = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return a;
}

// xcb replies are allocated with malloc and freed with std::free; a null reply stays null, so
// `!reply` tests for a failed request.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T>
Reply<T> reply(T* r) {
  return Reply<T>(r, &std::free);
}

}  // namespace

// Tries each colon-separated PATH entry in turn: for PATH "/a:/b" it checks "/a/program", then
// "/b/program", stopping at the first executable.
bool have_program(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// pid_ is -1 when spawn fails, so started() and running() report false.
Child::Child(const std::vector<std::string>& argv, const Env& env, const std::string& log_path)
    : pid_(spawn(argv, env, log_path)) {}

// Ends the process this object holds before taking over the other's pid; the source is left at -1,
// so its destructor signals nothing.
Child& Child::operator=(Child&& other) noexcept {
  end();
  pid_ = std::exchange(other.pid_, -1);
  return *this;
}

Child::~Child() { end(); }

// Once waitpid reaps the child, pid_ becomes -1 so end() never signals a group id that may have
// been reused.
bool Child::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

// SIGTERM goes to the whole group; after 3 s without exit the group gets SIGKILL and the leader a
// blocking wait.
void Child::end() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  if (!wait_for(pid_, 3s)) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::kill(-pid_, SIGKILL);  // whatever it left in its group
  pid_ = -1;
}

// Output is gathered through a file in a fresh temporary directory, which is removed after
// reading; a timeout kills the group and yields -1, as do a failed spawn and death by signal.
int run(const std::vector<std::string>& argv, const Env& env, std::chrono::milliseconds timeout, std::string* output) {
  std::string log;
  if (output != nullptr) {
    log = testsupport::make_temp_dir() + "/out";
  }
  pid_t pid = spawn(argv, env, log);
  if (pid <= 0) return -1;
  std::optional<int> status = wait_for(pid, timeout);
  if (!status) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    status = -1;
  }
  if (output != nullptr) {
    *output = testsupport::read_file(log);
    std::error_code ec;
    // The log's parent is the temporary directory made for this run alone.
    fs::remove_all(fs::path(log).parent_path(), ec);
  }
  return *status;
}

// Any failure below leaves connection_ null, so ok() is false; the pipe is close-on-exec, but dup2
// onto descriptor 3 gives the child a copy that survives exec.
VirtualDisplay::VirtualDisplay() : dir_(testsupport::make_temp_dir()) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  // Xvfb writes the display number it chose to descriptor 3, the pipe's end that it inherits.
  pid_t pid = ::fork();
  // A process group of its own, as Child::end expects when it signals -pid.
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(fds[1], 3);
    // stdin, stdout and stderr of Xvfb go to /dev/null.
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-noreset", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The write end is already closed on both paths, so a failed fork only has the read end left to
  // close.
  if (pid < 0) {
    ::close(fds[0]);
    return;
  }
  // Adopted at once so the server is ended by the destructor even when a later step gives up.
  server_ = Child::adopt(pid);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // At most 100 polls of 100 ms, about 10 s: Xvfb writing "3\n" ends the loop and gives the name
  // ":3".
  for (int i = 0; i < 100 && number.find('\n') == std::string::npos; ++i) {
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[16];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    // End of file means Xvfb has closed descriptor 3 or exited without a complete number.
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (number.empty() || number.find('\n') == std::string::npos) return;
  name_ = ":" + number.substr(0, number.find('\n'));
  // xcb_connect returns a connection object even on failure, which still has to be disconnected.
  xcb_connection_t* c = xcb_connect(name_.c_str(), nullptr);
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    return;
  }
  connection_ = c;
}

VirtualDisplay::~VirtualDisplay() {
  if (connection_ != nullptr) xcb_disconnect(static_cast<xcb_connection_t*>(connection_));
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

// Reads the whole root window as a Z pixmap and takes 4 bytes per pixel in tightly packed rows;
// shorter image data is refused rather than read past.
std::optional<Rect> VirtualDisplay::find_star() {
  auto* c = static_cast<xcb_connection_t*>(connection_);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const int width = screen->width_in_pixels, height = screen->height_in_pixels;
  auto image =
      reply(xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                              static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u),
                                nullptr));
  if (!image || xcb_get_image_data_length(image.get()) < width * height * 4) return std::nullopt;
  const uint8_t* pixels = xcb_get_image_data(image.get());
  int left = width, top = height, right = -1, bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* px = pixels + (static_cast<std::size_t>(y) * width + x) * 4;  // B, G, R, unused
      const int b = px[0], g = px[1], r = px[2];
      // A pixel (r=30, g=200, b=40) passes all three tests; (120, 160, 100) fails because 160 is
      // below 120 + 50.
      if (g >= 80 && g >= r + 50 && g >= b + 50) {  // the star's greens, also blended at its edges
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  // right stays -1 when no pixel matched.
  if (right < 0) return std::nullopt;
  // Bounds are inclusive: left 10 and right 25 give a width of 16.
  return Rect{left, top, right - left + 1, bottom - top + 1};
}

// Looks only at direct children of the root that are viewable and override-redirect; a window
// without a type property still counts as a menu if it is large enough.
std::vector<Rect> VirtualDisplay::open_menus() {
  auto* c = static_cast<xcb_connection_t*>(connection_);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE");
  // Popups that are no menus. Qt marks its menus without a parent as "normal" windows, GTK as
  // popup menus; both bypass the window manager.
  const xcb_atom_t not_menus[] = {atom(c, "_NET_WM_WINDOW_TYPE_TOOLTIP"), atom(c, "_NET_WM_WINDOW_TYPE_NOTIFICATION"),
                                  atom(c, "_NET_WM_WINDOW_TYPE_DND")};
  std::vector<Rect> menus;
  auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr));
  if (!tree) return menus;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    auto attributes = reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !attributes->override_redirect) continue;
    auto property =
        reply(xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], type, XCB_ATOM_ATOM, 0, 16), nullptr));
    bool is_menu = true;
    if (property) {
      const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(property.get()));
      // The value length is in bytes, 4 per atom, and at most 16 atoms are requested.
      for (int t = 0; t < xcb_get_property_value_length(property.get()) / 4; ++t) {
        // An entry that failed to intern is XCB_ATOM_NONE and excludes nothing.
        for (xcb_atom_t other : not_menus) is_menu = is_menu && !(other != XCB_ATOM_NONE && types[t] == other);
      }
    }
    auto geometry = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr));
    // Three lines of text at the least: no 1x1 helper window of a toolkit.
    if (is_menu && geometry && geometry->width >= 40 && geometry->height >= 30) {
      // The parent is the root, so x and y are screen coordinates.
      menus.push_back(Rect{geometry->x, geometry->y, geometry->width, geometry->height});
    }
  }
  return menus;
}

// True only while some window owns the tray selection for screen 0.
bool VirtualDisplay::has_xembed_tray() {
  auto* c = static_cast<xcb_connection_t*>(connection_);
  auto owner =
      reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, "_NET_SYSTEM_TRAY_S0")), nullptr));
  return owner && owner->owner != XCB_WINDOW_NONE;
}

// --sync waits until the pointer has reached (x, y) before clicking, and clicks are 60 ms apart;
// exit status 0 counts as success.
bool VirtualDisplay::click(int x, int y, int button, int count) {
  return run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "--repeat",
              std::to_string(count), "--delay", "60", std::to_string(button)},
             env(), 10s) == 0;
}

bool VirtualDisplay::key(const std::string& name) { return run({"xdotool", "key", name}, env(), 10s) == 0; }

// The parent directory is made first because import does not create it; import finds the screen
// through DISPLAY from env().
bool VirtualDisplay::screenshot(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  return run({"import", "-window", "root", path}, env(), 30s) == 0;
}

// Asks the bus daemon through dbus-send on the inherited session bus; a failed command, a timeout
// or any other reply gives false.
bool bus_name_owned(const std::string& name) {
  std::string out;
  const int status = run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name},
                         {}, 5s, &out);
  return status == 0 && out.find("boolean true") != std::string::npos;
}

// The panel of the xfce4-panel runs: one panel along the top holding only the tray.
constexpr const char* XFCE_PANEL_CONFIG = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";

// Each host gets its own configuration and cache directories under dir_, so runs do not share
// state.
TrayHost::TrayHost(Kind kind, VirtualDisplay& display)
    : kind_(kind), display_(display), dir_(testsupport::make_temp_dir()) {
  Env env = display.env();
  env.emplace_back("XDG_CONFIG_HOME", dir_ + "/config");
  env.emplace_back("XDG_CACHE_HOME", dir_ + "/cache");
  env.emplace_back("NO_AT_BRIDGE", "1");
  if (kind == Kind::trayer) {
    child_ = Child({"trayer", "--edge", "top", "--align", "left", "--widthtype", "request", "--height", "32",
                    "--transparent", "false", "--tint", "0xffffff", "--SetDockType", "false"},
                   env, dir_ + "/host.log");
    return;
  }
  // xfce4-panel reads its panels through xfconfd, which the bus starts on demand with the bus's
  // environment: it is told where this panel's configuration lies first.
  const std::string channels = dir_ + "/config/xfce4/xfconf/xfce-perchannel-xml";
  // xfconfd reads each channel from xfce4/xfconf/xfce-perchannel-xml under XDG_CONFIG_HOME.
  fs::create_directories(channels);
  testsupport::write_file(channels + "/xfce4-panel.xml", XFCE_PANEL_CONFIG);
  // Must come before the panel starts, since xfconfd takes the bus's activation environment when
  // the bus launches it; the dict is written as key,value pairs separated by commas, and its
  // status is not checked.
  run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
       "org.freedesktop.DBus.UpdateActivationEnvironment",
       "dict:string:string:XDG_CONFIG_HOME," + dir_ + "/config,XDG_CACHE_HOME," + dir_ + "/cache,NO_AT_BRIDGE,1"},
      {}, 5s);
  child_ = Child({"xfce4-panel", "--disable-wm-check"}, env, dir_ + "/host.log");
}

// The host is ended here, before its directory is removed; member destruction alone would only end
// it after remove_all.
TrayHost::~TrayHost() {
  child_ = Child();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

// Polls every 50 ms for up to 15 s; a host that has exited only makes each probe false, so it
// costs the full 15 s.
bool TrayHost::ready() {
  return eventually(
      [&] {
        if (!child_.running()) return false;
        return kind_ == Kind::trayer ? display_.has_xembed_tray() : bus_name_owned("org.kde.StatusNotifierWatcher");
      },
      15s);
}

// The whole log, stdout and stderr together, since spawn sends both to host.log.
std::string TrayHost::log() const { return testsupport::read_file(dir_ + "/host.log"); }

}  // namespace traytest
