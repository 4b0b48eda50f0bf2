#pragma once

namespace tessaline::platform::linux_os {

// The window host's "apps use light theme": at first TESSALINE_THEME ("dark" or "light", light otherwise), then
// what the control socket's `theme` action last set.
void set_window_host_theme(bool dark);

} // namespace tessaline::platform::linux_os
