#include "injector/finger_gesture.hpp"

namespace tessaline::injector {
namespace {

void clear_touch(FingerGesture& gesture) {
  gesture.has_point = false;
  gesture.touching = false;
  gesture.entered = false;
  gesture.button_held = false;
  gesture.drawing = false;
  gesture.tap_allowed = false;
}

void remember_point(FingerGesture& gesture, ScreenPoint pixel) {
  gesture.has_point = true;
  gesture.point = pixel;
}

// A held button goes up at the touch's last point; without one, where the cursor is, so it is never left down.
void release_held(FingerGesture& gesture, CommandList& commands) {
  if (!gesture.button_held)
    return;
  commands.push_back(gesture.has_point ? move_and_release_command(gesture.point.x, gesture.point.y)
                                       : release_command());
  gesture.button_held = false;
}

void start_touch(FingerGesture& gesture, ScreenPoint pixel, bool finger_tap_enabled, CommandList& commands) {
  gesture.touching = true;
  gesture.drawing = gesture.clutch;
  gesture.tap_allowed = finger_tap_enabled;
  if (gesture.clutch) {
    gesture.button_held = true;
    commands.push_back(left_down_command(pixel.x, pixel.y));
  }
}

} // namespace

CommandList finger_gesture_step(FingerGesture& gesture, const FingerEvent& event, ScreenPoint pixel,
                                bool finger_tap_enabled) {
  CommandList commands;
  switch (event.type) {
  case SampleKind::HoverExit:
  case SampleKind::Cancel:
    gesture.suppress_moves = false;
    release_held(gesture, commands);
    clear_touch(gesture);
    return commands;
  case SampleKind::HoverEnter:
    if (gesture.button_held)
      commands.push_back(move_and_release_command(pixel.x, pixel.y));
    gesture.button_held = false;
    gesture.drawing = false;
    gesture.suppress_moves = false;
    gesture.touching = true;
    gesture.entered = true;
    gesture.tap_allowed = finger_tap_enabled;
    remember_point(gesture, pixel);
    commands.push_back(mouse_move_command(pixel.x, pixel.y));
    if (gesture.clutch) {
      gesture.button_held = true;
      gesture.drawing = true;
      commands.push_back(left_down_command(pixel.x, pixel.y));
    }
    return commands;
  case SampleKind::Move:
    if (!gesture.touching && !gesture.suppress_moves)
      start_touch(gesture, pixel, finger_tap_enabled, commands);
    remember_point(gesture, pixel);
    commands.push_back(mouse_move_command(pixel.x, pixel.y));
    return commands;
  case SampleKind::TipDown:
    gesture.suppress_moves = false;
    if (!gesture.touching)
      start_touch(gesture, pixel, finger_tap_enabled, commands);
    remember_point(gesture, pixel);
    commands.push_back(mouse_move_command(pixel.x, pixel.y));
    return commands;
  case SampleKind::TipUp:
    gesture.suppress_moves = false;
    remember_point(gesture, pixel);
    commands.push_back(mouse_move_command(pixel.x, pixel.y));
    if (gesture.button_held)
      commands.push_back(move_and_release_command(pixel.x, pixel.y));
    clear_touch(gesture);
    return commands;
  default:
    return commands;
  }
}

CommandList end_touch(FingerGesture& gesture, std::span<const DisplayBounds> displays) {
  CommandList commands;
  const bool was_active = gesture.button_held || gesture.touching;
  if (gesture.button_held) {
    const auto at = gesture.has_point ? snap_to_displays(gesture.point, displays) : std::nullopt;
    commands.push_back(at ? move_and_release_command(at->x, at->y) : release_command());
  }
  clear_touch(gesture);
  if (was_active)
    gesture.suppress_moves = true;
  return commands;
}

CommandList end_touch_and_unclutch(FingerGesture& gesture, std::span<const DisplayBounds> displays) {
  gesture.clutch = false;
  CommandList commands = end_touch(gesture, displays);
  gesture.suppress_moves = false;
  return commands;
}

CommandList release_and_forget(FingerGesture& gesture) {
  CommandList commands;
  if (gesture.button_held)
    commands.push_back(release_command());
  clear_touch(gesture);
  return commands;
}

CommandList reset_gesture(FingerGesture& gesture) {
  gesture.clutch = false;
  gesture.suppress_moves = false;
  return release_and_forget(gesture);
}

CommandList finish_tap(FingerGesture& gesture, bool tap_ok, bool key_held) {
  CommandList commands;
  const bool clicks =
      tap_ok && gesture.touching && gesture.tap_allowed && !gesture.drawing && !gesture.clutch && !key_held;
  release_held(gesture, commands);
  clear_touch(gesture);
  if (clicks)
    commands.push_back(left_click_command());
  return commands;
}

CommandList set_clutch(FingerGesture& gesture, bool engaged) {
  CommandList commands;
  if (gesture.clutch == engaged)
    return commands;
  gesture.clutch = engaged;
  if (engaged) {
    if (gesture.touching && gesture.has_point && !gesture.button_held) {
      gesture.button_held = true;
      gesture.drawing = true;
      commands.push_back(left_down_command(gesture.point.x, gesture.point.y));
    }
  } else {
    release_held(gesture, commands);
  }
  return commands;
}

} // namespace tessaline::injector
