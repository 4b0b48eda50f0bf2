#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "injector/mapping.hpp"

namespace tessaline::injector {

// One display rectangle of the desktop, covering x <= px < x + width and y <= py < y + height (sums saturate at
// the 32-bit limits). A rectangle without positive width and height is ignored everywhere. Where a rule picks the
// first display that qualifies, list order decides.
struct DisplayBounds {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t dpi = 96;

  bool operator==(const DisplayBounds&) const = default;
};

// A sub-pixel desktop position.
struct DesktopPoint {
  double x = 0.0;
  double y = 0.0;

  bool operator==(const DesktopPoint&) const = default;
};

// Where a pointer ends: its sub-pixel position and the pixel it lands on.
struct PointerPlacement {
  DesktopPoint point;
  ScreenPoint pixel;

  bool operator==(const PointerPlacement&) const = default;
};

bool is_usable(const DisplayBounds& display);
bool contains(const DisplayBounds& display, ScreenPoint pixel);
bool contains(const DisplayBounds& display, DesktopPoint point);

// DPI scale of the display under the pixel (or the nearest one): dpi / 96 with 0 read as 96, within [0.5, 8.0];
// 1.0 without a usable display.
double dpi_scale_at(ScreenPoint pixel, std::span<const DisplayBounds> displays);

// The pixel itself when a display holds it, else the nearest pixel of the nearest display; none without a
// usable display.
std::optional<ScreenPoint> snap_to_displays(ScreenPoint pixel, std::span<const DisplayBounds> displays);

// The pixel of the rectangle a point falls in: floor, saturated (NaN gives 0), clamped into the rectangle.
ScreenPoint pixel_in(const DisplayBounds& rect, DesktopPoint point);

// The point kept within the centres of the rectangle's edge pixels, with its pixel.
PointerPlacement clamp_inside(const DisplayBounds& rect, DesktopPoint point);

} // namespace tessaline::injector
