#include "injector/display_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "injector/pixel_math.hpp"

namespace tessaline::injector {
namespace {

// Squared distances between 32-bit pixels reach 2^65: wider than any standard integer type.
__extension__ typedef __int128 Wide;

struct Nearest {
  const DisplayBounds* display = nullptr;
  ScreenPoint candidate;
};

// The display closest to a pixel outside every display; the earlier one on equal distance.
Nearest nearest_display(ScreenPoint pixel, std::span<const DisplayBounds> displays) {
  Nearest best;
  Wide best_distance = 0;
  for (const DisplayBounds& display : displays) {
    if (!is_usable(display))
      continue;
    const ScreenPoint candidate{std::clamp(pixel.x, display.x, last_pixel(display.x, display.width)),
                                std::clamp(pixel.y, display.y, last_pixel(display.y, display.height))};
    const Wide dx = Wide{pixel.x} - candidate.x;
    const Wide dy = Wide{pixel.y} - candidate.y;
    const Wide distance = dx * dx + dy * dy;
    if (best.display == nullptr || distance < best_distance) {
      best = Nearest{&display, candidate};
      best_distance = distance;
    }
  }
  return best;
}

const DisplayBounds* display_holding(ScreenPoint pixel, std::span<const DisplayBounds> displays) {
  for (const DisplayBounds& display : displays) {
    if (contains(display, pixel))
      return &display;
  }
  return nullptr;
}

} // namespace

bool is_usable(const DisplayBounds& display) { return display.width > 0 && display.height > 0; }

bool contains(const DisplayBounds& display, ScreenPoint pixel) {
  return is_usable(display) && display.x <= pixel.x && pixel.x < saturating_end(display.x, display.width) &&
         display.y <= pixel.y && pixel.y < saturating_end(display.y, display.height);
}

bool contains(const DisplayBounds& display, DesktopPoint point) {
  return is_usable(display) && display.x <= point.x && point.x < saturating_end(display.x, display.width) &&
         display.y <= point.y && point.y < saturating_end(display.y, display.height);
}

double dpi_scale_at(ScreenPoint pixel, std::span<const DisplayBounds> displays) {
  const DisplayBounds* display = display_holding(pixel, displays);
  if (display == nullptr)
    display = nearest_display(pixel, displays).display;
  if (display == nullptr)
    return 1.0;
  const double dpi = display->dpi == 0 ? 96.0 : static_cast<double>(display->dpi);
  return std::clamp(dpi / 96.0, 0.5, 8.0);
}

std::optional<ScreenPoint> snap_to_displays(ScreenPoint pixel, std::span<const DisplayBounds> displays) {
  if (display_holding(pixel, displays) != nullptr)
    return pixel;
  const Nearest nearest = nearest_display(pixel, displays);
  if (nearest.display == nullptr)
    return std::nullopt;
  return nearest.candidate;
}

ScreenPoint pixel_in(const DisplayBounds& rect, DesktopPoint point) {
  return ScreenPoint{
      std::clamp(saturate_to_i32(std::floor(point.x)), rect.x, last_pixel(rect.x, rect.width)),
      std::clamp(saturate_to_i32(std::floor(point.y)), rect.y, last_pixel(rect.y, rect.height)),
  };
}

PointerPlacement clamp_inside(const DisplayBounds& rect, DesktopPoint point) {
  const double left = rect.x + 0.5;
  const double right = std::max(left, saturating_end(rect.x, rect.width) - 0.5);
  const double top = rect.y + 0.5;
  const double bottom = std::max(top, saturating_end(rect.y, rect.height) - 0.5);
  const DesktopPoint clamped{std::clamp(point.x, left, right), std::clamp(point.y, top, bottom)};
  return PointerPlacement{clamped, pixel_in(rect, clamped)};
}

} // namespace tessaline::injector
