#pragma once

#include <memory>

#include "app/core/desktop_shell_services.hpp"
#include "app/shell/keyboard_clutch.hpp"

namespace tessaline::startup {

// The shell's keyboard draw clutch as the coordinator drives it. `facilities` (the desktop's keyboard hook, key
// state and the shortcut-recording query) become the clutch's when it starts.
std::unique_ptr<core::KeyboardClutch> keyboard_draw_clutch(shell::ClutchFacilities facilities);

} // namespace tessaline::startup
