#pragma once

#include <cstdint>
#include <string>

namespace tessaline::injector {

// The debug forms our log lines quote, e.g. "ScreenPoint { x: 5, y: 7 }".
std::string screen_point_debug(std::int32_t x, std::int32_t y);
std::string display_bounds_debug(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                 std::uint32_t dpi);
std::string pointer_flags_debug(std::uint32_t flags);

} // namespace tessaline::injector
