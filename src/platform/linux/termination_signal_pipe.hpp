#pragma once

namespace tessaline::platform::linux_os {

// The read end that becomes readable when a termination request came in; -1 before capture_termination_signals.
int termination_signal_fd();

} // namespace tessaline::platform::linux_os
