#pragma once

#include "support/result.hpp"

namespace tessaline::platform {

// From now on a termination request from outside (SIGTERM, SIGINT, Ctrl+C) no longer ends the process: it is kept
// until the tray's loop sees it as the user's Quit, so the receiver shuts down in its own order. Call it first
// thing in main, before any thread starts; calling it again does nothing.
Result<void> capture_termination_signals();

// True once a termination request came in since capture_termination_signals (or the last take).
bool take_termination_request();

} // namespace tessaline::platform
