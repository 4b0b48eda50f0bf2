#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace tessaline::injector {

// A float coordinate as a pixel coordinate: out-of-range values saturate, NaN becomes 0.
inline std::int32_t saturate_to_i32(double value) {
  if (std::isnan(value))
    return 0;
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(value);
}

// start + size, saturated at the 32-bit limits.
inline std::int32_t saturating_end(std::int32_t start, std::int32_t size) {
  const std::int64_t end = std::int64_t{start} + size;
  if (end > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (end < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(end);
}

// The last pixel of a span of at least one pixel.
inline std::int32_t last_pixel(std::int32_t start, std::int32_t size) {
  const std::int32_t end = saturating_end(start, size);
  return end > start ? end - 1 : start;
}

} // namespace tessaline::injector
