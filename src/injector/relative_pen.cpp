/*
 * Moves a sub-pixel cursor by the difference between successive pencil positions. The first
 * position of a stroke only anchors it to the cursor Windows reports; later ones add their scaled
 * movement and store the outcome for the next event. Events that end a stroke forget the anchor.
 */
#include "injector/relative_pen.hpp"

#include <algorithm>
#include <cmath>

#include "injector/display_movement.hpp"
#include "injector/pixel_math.hpp"

namespace tessaline::injector {
namespace {

// The stored numbers remain, but are not read until both flags are set again.
void forget(RelativePenState& state) {
  state.has_last = false;
  state.cursor_valid = false;
}

} // namespace

double normalize_pointer_speed(double speed) { return std::isfinite(speed) ? std::clamp(speed, 0.5, 3.0) : 1.0; }

std::optional<ScreenPoint> move_relative_pen(RelativePenState& state, const RelativePenEvent& event, PenScale scale,
                                             std::optional<ScreenPoint> cursor, std::span<const DisplayBounds> displays,
                                             double speed) {
  switch (event.kind) {
  case SampleKind::PencilButton:
  case SampleKind::PencilDoubleTap:
    // A click lands where the cursor is; the pencil moves nothing.
    if (!cursor)
      return std::nullopt;
    return snap_to_displays(*cursor, displays);
  case SampleKind::HoverExit:
  case SampleKind::Cancel:
    forget(state);
    return std::nullopt;
  case SampleKind::TipDown:
  case SampleKind::HoverEnter:
    forget(state);
    break;
  case SampleKind::Move:
  case SampleKind::TipUp:
    break;
  default:
    return std::nullopt;
  }
  // A bad position drops the anchor, so no later movement is measured from it.
  if (!std::isfinite(event.x) || !std::isfinite(event.y)) {
    forget(state);
    return std::nullopt;
  }

  std::optional<ScreenPoint> result;
  std::optional<DesktopPoint> new_cursor;
  if (state.has_last && state.cursor_valid) {
    // Floor rather than truncation: left of the origin, -0.5 lies in pixel -1, not 0.
    const ScreenPoint under{saturate_to_i32(std::floor(state.cursor_x)), saturate_to_i32(std::floor(state.cursor_y))};
    double factor = dpi_scale_at(under, displays);
    if (std::isfinite(speed))
      factor *= std::clamp(speed, 0.5, 3.0);
    const DesktopPoint from{state.cursor_x, state.cursor_y};
    // With scale 2, factor 1.5 and steps of 0.1, each event adds 0.3 pixels: 100.5 becomes 100.8,
    // then 101.1, reaching the next pixel.
    const DesktopPoint to{from.x + scale.x * (event.x - state.last_x) * factor,
                          from.y + scale.y * (event.y - state.last_y) * factor};
    if (const auto placed = move_through_displays(from, to, displays)) {
      new_cursor = placed->point;
      result = placed->pixel;
    }
  } else {
    // A stroke picks the cursor up where Windows has it; lifting the tip without a stroke moves nothing.
    if (event.kind == SampleKind::TipUp || !cursor)
      return std::nullopt;
    const auto snapped = snap_to_displays(*cursor, displays);
    if (!snapped)
      return std::nullopt;
    // The pixel's centre leaves half a pixel of movement either way before the cursor changes
    // pixel.
    new_cursor = DesktopPoint{snapped->x + 0.5, snapped->y + 0.5};
    result = snapped;
  }

  state.has_last = true;
  state.last_x = event.x;
  state.last_y = event.y;
  // If the move could not be placed, the next move anchors to the Windows cursor again.
  state.cursor_valid = new_cursor.has_value();
  if (new_cursor) {
    state.cursor_x = new_cursor->x;
    state.cursor_y = new_cursor->y;
  }
  if (event.kind == SampleKind::TipUp)
    forget(state);
  return result;
}

} // namespace tessaline::injector
