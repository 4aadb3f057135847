// display.h - whether a graphical display could be opened, found out without any toolkit.
#pragma once

#include <string>

namespace platform {

struct DisplayReach {
  bool named = false;    // DISPLAY or WAYLAND_DISPLAY is set: a desktop is meant to be there
  bool x11 = false;      // the X server of DISPLAY accepted a connection
  bool wayland = false;  // the compositor's socket of WAYLAND_DISPLAY accepted a connection
  std::string why;       // when named but neither could be reached: why not, in a few words
};

// Tries the displays the environment names, each by one plain connection that is closed again at
// once. X11 goes through libxcb, loaded only while DISPLAY is set; Wayland is a bare socket
// connection. With neither variable set nothing is loaded or connected.
DisplayReach probe_display();

}  // namespace platform
