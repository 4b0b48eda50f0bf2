#pragma once

namespace tessaline::platform {

// The Linux desktop has no secure desktop of its own: tests and tools say when one takes the input (a lock
// screen, an elevation prompt). Every installed desktop-switch hook is told of each change.
void set_input_desktop(bool receives_input);

} // namespace tessaline::platform
