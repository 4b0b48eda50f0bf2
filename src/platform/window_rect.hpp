#pragma once

#include <cstdint>

namespace tessaline::platform {

// Edges in desktop pixels, right and bottom exclusive.
struct WindowRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
  bool operator==(const WindowRect&) const = default;
};

} // namespace tessaline::platform
