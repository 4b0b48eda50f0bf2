/*
 * Maps a desktop pixel to an absolute mouse coordinate in 64-bit arithmetic, giving pixels beyond
 * either end the coordinate of the edge pixel.
 */
#include "injector/mouse_coordinates.hpp"

#include <algorithm>

namespace tessaline::injector {

std::int32_t normalized_absolute(std::int32_t x, std::int32_t origin, std::int32_t extent) {
  const std::int64_t offset = std::int64_t{x} - origin;
  const std::int64_t width = extent;
  // With extent 1920, offset 0 gives 32768 / 1920 = 17 and offset 1919 gives 65518.
  const std::int64_t n = offset < 0 ? 32768 / width : (std::min(offset, width - 1) * 65536 + 32768) / width;
  return static_cast<std::int32_t>(std::min<std::int64_t>(n, 65535));
}

} // namespace tessaline::injector
