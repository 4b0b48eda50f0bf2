#pragma once

#include <optional>

#include "platform/desktop_types.hpp"
#include "platform/display_source.hpp"

namespace tessaline::platform {

// The virtual screen Windows derives from the monitors: the smallest rectangle around every monitor rectangle
// that has a size. Nothing when no monitor has one.
std::optional<DesktopRect> virtual_screen_of(const RawDisplaySnapshot& displays);

} // namespace tessaline::platform
