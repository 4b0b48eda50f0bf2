#pragma once

#include <cstdint>
#include <optional>

namespace tessaline::injector {

// A desktop pixel.
struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const ScreenPoint&) const = default;
};

// A region as fractions (0 to 1) of the iPad screen or of a display.
struct MappingRegion {
  double x = 0.0;
  double y = 0.0;
  double width = 1.0;
  double height = 1.0;

  bool operator==(const MappingRegion&) const = default;
};

// A display rectangle in desktop pixels.
struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool operator==(const PixelRect&) const = default;
};

// The absolute pencil mapping: a region of the iPad screen onto a region of one display.
struct Mapping {
  MappingRegion ipad_region;
  MappingRegion display_region;
  PixelRect bounds; // the chosen display

  bool operator==(const Mapping&) const = default;
};

// Carries a pencil position (fractions of the iPad screen) onto the display: the iPad region's edges land on the
// display region's first and last pixel. None for a point outside the iPad region (it is dropped, not clamped),
// for a region that is not a finite, non-empty part of the unit square, and for empty bounds.
std::optional<ScreenPoint> map_absolute(const Mapping& mapping, double x, double y);

} // namespace tessaline::injector
