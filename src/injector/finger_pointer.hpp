#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "injector/display_geometry.hpp"
#include "injector/finger_event.hpp"
#include "injector/mapping.hpp"
#include "injector/relative_pen.hpp"

namespace tessaline::injector {

// The trackpad cursor a finger drives, one per receiver.
struct FingerPointer {
  bool has_last = false;
  double last_x = 0.0; // last finger position, iPad units
  double last_y = 0.0;
  bool cursor_valid = false;
  double cursor_x = 0.0; // sub-pixel cursor, desktop pixels
  double cursor_y = 0.0;
  bool has_time = false;
  std::uint32_t last_time = 0; // timestamp of the last sample, milliseconds, wrapping
  bool pixel_valid = false;
  ScreenPoint pixel{}; // the cursor pixel

  bool operator==(const FingerPointer&) const = default;
};

// Forgets the last sample, its time, the cursor and its pixel.
void reset_finger_pointer(FingerPointer& pointer);

// Moves the trackpad cursor for one finger event and returns the new cursor pixel, or none when the event moves
// nothing. Movement is accelerated by the finger's speed (gain 1 at rest up to 2.75 from 1575 pixels per second),
// scaled by the DPI of the display under the cursor and by the pointer-speed setting, and walked through the
// displays. A touch that starts picks the cursor up where Windows has it (`cursor`); samples older than the last
// one are ignored, except that an old TipUp still ends the touch where the cursor is. `scale` gives pixels per
// iPad unit along each axis; both must be above 0.
std::optional<ScreenPoint> finger_pointer_step(FingerPointer& pointer, const FingerEvent& event, PenScale scale,
                                               std::optional<ScreenPoint> cursor,
                                               std::span<const DisplayBounds> displays, double speed);

} // namespace tessaline::injector
