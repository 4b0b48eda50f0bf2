#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "injector/display_geometry.hpp"
#include "injector/sample_kind.hpp"

namespace tessaline::injector {

// The pencil's relative-mode memory, one per receiver.
struct RelativePenState {
  bool has_last = false;
  double last_x = 0.0; // last pencil position, iPad units
  double last_y = 0.0;
  bool cursor_valid = false;
  double cursor_x = 0.0; // sub-pixel cursor, desktop pixels
  double cursor_y = 0.0;

  bool operator==(const RelativePenState&) const = default;
};

// What relative movement reads of one pencil event: its kind and its position.
struct RelativePenEvent {
  SampleKind kind = SampleKind::Move;
  double x = 0.0;
  double y = 0.0;
};

// Pixels per iPad unit along each axis.
struct PenScale {
  double x = 1.0;
  double y = 1.0;
};

// Moves the cursor by the pencil's movement since the last event, scaled by the DPI of the display under the
// cursor and the speed setting, through the displays. A stroke starts from the cursor Windows reports (`cursor`)
// and continues from the sub-pixel position kept in `state`. Returns the pixel to put the cursor on, or none when
// the cursor stays where it is.
std::optional<ScreenPoint> move_relative_pen(RelativePenState& state, const RelativePenEvent& event, PenScale scale,
                                             std::optional<ScreenPoint> cursor, std::span<const DisplayBounds> displays,
                                             double speed);

// A pointer-speed setting as used: 1.0 for a non-finite value, otherwise within [0.5, 3.0].
double normalize_pointer_speed(double speed);

} // namespace tessaline::injector
