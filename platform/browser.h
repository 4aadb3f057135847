// browser.h - asks the desktop to show a page in the user's browser.
#pragma once

#include <string>

namespace platform {

// Starts "xdg-open url" (looked up on PATH, argv only, no shell), detached: never waited for, its
// result ignored. False when it could not even be started.
bool open_in_browser(const std::string& url);

}  // namespace platform
