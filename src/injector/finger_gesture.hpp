#pragma once

#include <span>

#include "injector/display_geometry.hpp"
#include "injector/finger_event.hpp"
#include "injector/injector_command.hpp"
#include "injector/mapping.hpp"

namespace tessaline::injector {

// The touch, draw-clutch and tap state of the finger, one per receiver. A finger on its own only moves the
// cursor; the left button goes down only while the draw clutch is engaged.
struct FingerGesture {
  bool has_point = false;
  ScreenPoint point{}; // last cursor pixel of this touch
  bool clutch = false; // the draw clutch is engaged now
  bool touching = false;
  bool entered = false;        // the touch began with HoverEnter
  bool button_held = false;    // the left button was pressed for this touch
  bool drawing = false;        // the clutch was engaged when the touch began
  bool tap_allowed = false;    // finger taps were enabled when the touch began
  bool suppress_moves = false; // after an abnormal end, Move starts no touch until the next TipDown

  bool operator==(const FingerGesture&) const = default;
};

// The commands for one finger event whose cursor pixel `pixel` came from finger_pointer_step. Callers that got no
// pixel for a TipUp, HoverExit or Cancel call end_touch instead; taps go to finish_tap.
CommandList finger_gesture_step(FingerGesture& gesture, const FingerEvent& event, ScreenPoint pixel,
                                bool finger_tap_enabled);

// Ends the touch abnormally: a held button is released at the last point (snapped onto the displays, or released
// where the cursor is when there is no such point), and Move starts no new touch until the next TipDown.
CommandList end_touch(FingerGesture& gesture, std::span<const DisplayBounds> displays);
// The same with the clutch disengaged first; afterwards Move may start a touch again.
CommandList end_touch_and_unclutch(FingerGesture& gesture, std::span<const DisplayBounds> displays);
// Releases a held button where the cursor is and ends the touch.
CommandList release_and_forget(FingerGesture& gesture);
// Back to the start: clutch disengaged, a held button released, no touch, Move allowed.
CommandList reset_gesture(FingerGesture& gesture);

// A tap the iPad recognised. It clicks only when `tap_ok` (taps are still enabled), the touch allowed taps when it
// began, nothing is being drawn, the clutch is not engaged and the clutch key is not held (`key_held`); in every
// case a held button is released and the touch ends.
CommandList finish_tap(FingerGesture& gesture, bool tap_ok, bool key_held);

// The draw clutch engaged or released. Engaging during a touch presses the left button at the current point;
// releasing lets it go there.
CommandList set_clutch(FingerGesture& gesture, bool engaged);

} // namespace tessaline::injector
