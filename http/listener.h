// listener.h - the accept thread: starts the watcher, then one thread per accepted connection.
#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace http {

// At most this many connections are served at once; further ones are closed at once.
inline constexpr int MAX_CONNECTIONS = 1024;

// Starts the accept thread on `listener`. It first starts the directory watcher for `program_path`.
// An unusable listener ends the process with status 1. False when the thread could not be started.
bool start_accept_thread(platform::UniqueFd listener, std::string program_path);

// The accept loop itself; does not return.
[[noreturn]] void accept_main(platform::UniqueFd listener, const std::string& program_path);

}  // namespace http
