#include "injector/finger_pointer.hpp"

#include <algorithm>
#include <cmath>

#include "injector/display_movement.hpp"

namespace tessaline::injector {
namespace {

// Acceleration: the gain rises by 1 for every 900 pixels per second, up to 1.75 above rest.
constexpr double kSpeedPerGain = 900.0;
constexpr double kMaxExtraGain = 1.75;
// Two samples with the same timestamp are taken as one frame apart; closer samples as at least half a frame.
constexpr double kSameTimestampSeconds = 1.0 / 120.0;
constexpr double kShortestSeconds = 1.0 / 240.0;

void store_sample(FingerPointer& pointer, const FingerEvent& event) {
  pointer.has_last = true;
  pointer.last_x = event.x;
  pointer.last_y = event.y;
  pointer.has_time = true;
  pointer.last_time = event.timestamp;
}

void place_at(FingerPointer& pointer, std::optional<ScreenPoint> pixel) {
  pointer.pixel_valid = pixel.has_value();
  pointer.cursor_valid = pixel.has_value();
  if (!pixel)
    return;
  pointer.pixel = *pixel;
  pointer.cursor_x = pixel->x + 0.5;
  pointer.cursor_y = pixel->y + 0.5;
}

std::optional<ScreenPoint> snapped(std::optional<ScreenPoint> pixel, std::span<const DisplayBounds> displays) {
  if (!pixel)
    return std::nullopt;
  return snap_to_displays(*pixel, displays);
}

// The trackpad restarts from where the Windows cursor is.
std::optional<ScreenPoint> restart_from_cursor(FingerPointer& pointer, const FingerEvent& event,
                                               std::optional<ScreenPoint> cursor,
                                               std::span<const DisplayBounds> displays) {
  store_sample(pointer, event);
  const auto pixel = snapped(cursor, displays);
  place_at(pointer, pixel);
  return pixel;
}

bool is_stale(const FingerPointer& pointer, const FingerEvent& event) {
  return pointer.has_time && static_cast<std::int32_t>(event.timestamp - pointer.last_time) < 0;
}

double elapsed_seconds(std::uint32_t milliseconds) {
  if (milliseconds == 0)
    return kSameTimestampSeconds;
  return std::max(milliseconds / 1000.0, kShortestSeconds);
}

std::optional<ScreenPoint> move_step(FingerPointer& pointer, const FingerEvent& event, PenScale scale,
                                     std::optional<ScreenPoint> cursor, std::span<const DisplayBounds> displays,
                                     double speed) {
  if (!(pointer.has_last && pointer.has_time && pointer.cursor_valid && pointer.pixel_valid))
    return restart_from_cursor(pointer, event, cursor, displays);

  const double dx = (event.x - pointer.last_x) * scale.x;
  const double dy = (event.y - pointer.last_y) * scale.y;
  const double distance = std::sqrt(dx * dx + dy * dy);
  const double seconds = elapsed_seconds(event.timestamp - pointer.last_time);
  const double pixels_per_second = distance / seconds;
  double gain = 1.0 + std::min(std::max(pixels_per_second, 0.0) / kSpeedPerGain, kMaxExtraGain);
  gain *= normalize_pointer_speed(speed);
  const double factor = dpi_scale_at(pointer.pixel, displays) * gain;

  const DesktopPoint from{pointer.cursor_x, pointer.cursor_y};
  const DesktopPoint target{from.x + dx * factor, from.y + dy * factor};
  store_sample(pointer, event);
  const auto placed = move_through_displays(from, target, displays);
  if (!placed) {
    pointer.cursor_valid = false;
    pointer.pixel_valid = false;
    return std::nullopt;
  }
  pointer.cursor_valid = true;
  pointer.cursor_x = placed->point.x;
  pointer.cursor_y = placed->point.y;
  pointer.pixel_valid = true;
  pointer.pixel = placed->pixel;
  return placed->pixel;
}

// Where a touch that ends without moving leaves the cursor: the trackpad's own pixel, else the Windows cursor.
std::optional<ScreenPoint> end_without_moving(FingerPointer& pointer, std::optional<ScreenPoint> cursor,
                                              std::span<const DisplayBounds> displays) {
  const auto pixel = pointer.pixel_valid ? snap_to_displays(pointer.pixel, displays) : snapped(cursor, displays);
  reset_finger_pointer(pointer);
  return pixel;
}

} // namespace

void reset_finger_pointer(FingerPointer& pointer) {
  pointer.has_last = false;
  pointer.has_time = false;
  pointer.cursor_valid = false;
  pointer.pixel_valid = false;
}

std::optional<ScreenPoint> finger_pointer_step(FingerPointer& pointer, const FingerEvent& event, PenScale scale,
                                               std::optional<ScreenPoint> cursor,
                                               std::span<const DisplayBounds> displays, double speed) {
  if (!std::isfinite(event.x) || !std::isfinite(event.y) || !(scale.x > 0.0) || !(scale.y > 0.0))
    return std::nullopt;

  switch (event.type) {
  case SampleKind::Move:
    if (is_stale(pointer, event))
      return std::nullopt;
    return move_step(pointer, event, scale, cursor, displays, speed);
  case SampleKind::TipDown:
    if (is_stale(pointer, event))
      return std::nullopt;
    if (!pointer.pixel_valid)
      return restart_from_cursor(pointer, event, cursor, displays);
    store_sample(pointer, event);
    return pointer.pixel;
  case SampleKind::TipUp: {
    // An old lift still ends the touch, but its position is older than where the cursor already is, so moving to
    // it would pull the cursor back.
    if (is_stale(pointer, event))
      return end_without_moving(pointer, cursor, displays);
    const auto pixel = move_step(pointer, event, scale, cursor, displays, speed);
    reset_finger_pointer(pointer);
    return pixel;
  }
  case SampleKind::HoverEnter:
    return restart_from_cursor(pointer, event, cursor, displays);
  case SampleKind::HoverExit:
  case SampleKind::Cancel:
    return end_without_moving(pointer, cursor, displays);
  default:
    return std::nullopt;
  }
}

} // namespace tessaline::injector
