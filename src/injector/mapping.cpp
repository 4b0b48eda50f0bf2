#include "injector/mapping.hpp"

#include <algorithm>
#include <cmath>

#include "injector/pixel_math.hpp"

namespace tessaline::injector {
namespace {

bool usable_region(const MappingRegion& r) {
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
    return false;
  if (!(r.width > 0.0) || !(r.height > 0.0) || r.x < 0.0 || r.y < 0.0)
    return false;
  // The sums are checked as computed: a width too small to move x counts as no width at all.
  return r.x + r.width > r.x && r.y + r.height > r.y && r.x + r.width <= 1.0 && r.y + r.height <= 1.0;
}

// One axis: the position within the iPad region, onto the display region, onto the pixel columns or rows.
std::int32_t map_axis(double value, double ipad_start, double ipad_size, double display_start, double display_size,
                      std::int32_t bounds_start, std::int32_t bounds_size) {
  const double t = std::clamp((value - ipad_start) / ipad_size, 0.0, 1.0);
  const double d = display_start + display_size * t;
  // width - 1: the last pixel is bounds_start + bounds_size - 1, which d = 1 must reach exactly.
  const double p = static_cast<double>(bounds_start) + (static_cast<double>(bounds_size) - 1.0) * d;
  const std::int32_t pixel = saturate_to_i32(std::round(p));
  return std::clamp(pixel, bounds_start, last_pixel(bounds_start, bounds_size));
}

} // namespace

std::optional<ScreenPoint> map_absolute(const Mapping& mapping, double x, double y) {
  const MappingRegion& ipad = mapping.ipad_region;
  const MappingRegion& display = mapping.display_region;
  if (!std::isfinite(x) || !std::isfinite(y))
    return std::nullopt;
  if (!usable_region(ipad) || !usable_region(display))
    return std::nullopt;
  if (x < ipad.x || x > ipad.x + ipad.width || y < ipad.y || y > ipad.y + ipad.height)
    return std::nullopt;
  if (mapping.bounds.width <= 0 || mapping.bounds.height <= 0)
    return std::nullopt;
  return ScreenPoint{
      map_axis(x, ipad.x, ipad.width, display.x, display.width, mapping.bounds.x, mapping.bounds.width),
      map_axis(y, ipad.y, ipad.height, display.y, display.height, mapping.bounds.y, mapping.bounds.height),
  };
}

} // namespace tessaline::injector
