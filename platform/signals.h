// signals.h - the stop requests from outside (SIGTERM, SIGINT, SIGHUP) and a peer's broken pipe.
#pragma once

namespace platform {

// Blocks the stop signals in the calling thread (and the threads it starts afterwards) and ignores
// SIGPIPE. Call first thing in main, before any thread exists.
void block_stop_signals();

// Waits until a stop signal arrives; returns its number.
int wait_for_stop_signal();

// True when the standard error stream is a terminal.
bool stderr_is_terminal();

}  // namespace platform
