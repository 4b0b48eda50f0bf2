/*
 * Formats points, display bounds and pointer flags as text; doubled braces print as single ones,
 * and flags come out in decimal, so 0x12006 reads POINTER_FLAGS(73734).
 */
#include "injector/injector_debug_forms.hpp"

#include <fmt/format.h>

namespace tessaline::injector {

std::string screen_point_debug(std::int32_t x, std::int32_t y) {
  return fmt::format("ScreenPoint {{ x: {}, y: {} }}", x, y);
}

std::string display_bounds_debug(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                 std::uint32_t dpi) {
  return fmt::format("DisplayBounds {{ x: {}, y: {}, width: {}, height: {}, dpi: {} }}", x, y, width, height, dpi);
}

std::string pointer_flags_debug(std::uint32_t flags) { return fmt::format("POINTER_FLAGS({})", flags); }

} // namespace tessaline::injector
