// display.cpp - one connection attempt to the X server (libxcb, loaded at run time) and to the
// Wayland compositor (its socket).
#include "platform/display.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/process.h"
#include "platform/unique_fd.h"

namespace platform {

namespace {

// The three libxcb calls needed, by their C signatures; the connection is an opaque pointer.
bool x11_reachable(std::string& why) {
  // RTLD_LOCAL keeps libxcb's symbols out of the global namespace, and the library is closed again
  // before returning, so the probe leaves nothing open.
  void* xcb = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (xcb == nullptr) {
    why = "libxcb.so.1 is not installed";
    return false;
  }
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect"));
  auto has_error = reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(::dlsym(xcb, "xcb_disconnect"));
  bool ok = false;
  // A missing symbol gives a reason and leaves ok false, rather than calling through a null
  // pointer.
  if (connect == nullptr || has_error == nullptr || disconnect == nullptr) {
    why = "libxcb.so.1 lacks xcb_connect";
  } else {
    void* connection = connect(nullptr, nullptr);  // the display named by DISPLAY
    // A non-null connection can still carry an error, so both are checked; the connection is
    // disconnected either way.
    ok = connection != nullptr && has_error(connection) == 0;
    if (connection != nullptr) disconnect(connection);
    if (!ok) why = "cannot open the display " + env_value("DISPLAY");
  }
  ::dlclose(xcb);
  return ok;
}

bool wayland_reachable(const std::string& name, std::string& why) {
  std::string path = name;
  // Requires a non-empty name. A relative name is joined to XDG_RUNTIME_DIR, e.g. "wayland-0"
  // under "/run/user/1000" gives "/run/user/1000/wayland-0".
  if (path.front() != '/') {
    const std::string runtime = env_value("XDG_RUNTIME_DIR");
    if (runtime.empty()) {
      why = "XDG_RUNTIME_DIR is not set, so WAYLAND_DISPLAY names no socket";
      return false;
    }
    path = runtime + "/" + path;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL that the memcpy copies, so a path of exactly
  // sizeof sun_path bytes is refused.
  if (path.size() >= sizeof addr.sun_path) {
    why = "the Wayland socket path is too long";
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The socket closes as fd leaves scope; a failed socket() and a refused connect share one
  // message.
  if (fd.valid() && ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
  why = "cannot connect to the Wayland display " + name;
  return false;
}

}  // namespace

DisplayReach probe_display() {
  DisplayReach reach;
  const std::string x11 = env_value("DISPLAY");
  const std::string wayland = env_value("WAYLAND_DISPLAY");
  reach.named = !x11.empty() || !wayland.empty();
  std::string why_x11, why_wayland;
  if (!x11.empty()) reach.x11 = x11_reachable(why_x11);
  if (!wayland.empty()) reach.wayland = wayland_reachable(wayland, why_wayland);
  // why is set only when no named display answered, e.g. "libxcb.so.1 is not installed, cannot
  // connect to the Wayland display wayland-0".
  if (reach.named && !reach.x11 && !reach.wayland) {
    reach.why = !why_x11.empty() ? why_x11 : why_wayland;
    if (!why_x11.empty() && !why_wayland.empty()) reach.why += ", " + why_wayland;
  }
  return reach;
}

}  // namespace platform
