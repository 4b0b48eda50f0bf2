#pragma once

// Stand-in until the display mapping's ScreenPoint is merged in; removed then.
#include <cstdint>

namespace tessaline::injector {
struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const ScreenPoint&) const = default;
};
} // namespace tessaline::injector
