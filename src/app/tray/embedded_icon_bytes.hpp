#pragma once

#include <span>

namespace tessaline::tray {

// The tray icon as the PNG file compiled into the program.
std::span<const unsigned char> embedded_icon_png();

} // namespace tessaline::tray
