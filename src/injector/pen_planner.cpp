/*
 * Turns one pencil event into an ordered list of commands and tracks in PenState what the pen is
 * believed to be doing. Nothing is injected here, and the state changes as if the commands will
 * succeed. plan_pen asks for the device first, settles on a position, then plans pen frames or
 * hands button events to plan_action, which picks a shortcut or a click. end_pen_session closes
 * what is still open and resets the state, so the next pen event asks for the device again.
 */
#include "injector/pen_planner.hpp"

#include "injector/key_chord.hpp"
#include "injector/pen_arithmetic.hpp"

namespace tessaline::injector {
namespace {

// The configuration's Pencil action numbers this planner tells apart.
enum ActionNumber : std::uint8_t {
  kRightClick = 0,
  kMiddleClick = 1,
  kUndo = 2,
  kRedo = 3,
  kToggleEraser = 4,
  kPan = 5,
  kBrushLarger = 6,
  kBrushSmaller = 7,
  kZoomIn = 8,
  kZoomOut = 9,
  kDisabled = 10,
};

// Shortcut-key indices: Z, E, Space, ], [, =, -.
enum KeyIndex : std::uint8_t {
  // These values are the indices shortcut_key_vk looks up, so both must keep the same order.
  kKeyZ = 0,
  kKeyE = 1,
  kKeySpace = 2,
  kKeyRightBracket = 3,
  kKeyLeftBracket = 4,
  kKeyEquals = 5,
  kKeyMinus = 6
};

// The old contact_point stays in place; the cleared contact_valid is what keeps it from being
// used.
void clear_contact(PenState& state) {
  state.in_contact = false;
  state.contact_valid = false;
}

// A touching pen is lifted where it last touched, so the lift never draws a line to a new position.
void lift_at_contact(PenState& state, ScreenPoint position, float pressure, PenTilt tilt, CommandList& commands) {
  // Callers do not test for contact first, so without this each hovering move would plan a lift.
  if (!state.in_contact)
    return;
  const ScreenPoint at = state.contact_valid ? state.contact_point : position;
  commands.push_back(pen_up_command(pressure, tilt.x, tilt.y, at.x, at.y));
  clear_contact(state);
}

// The commands bound to a Pencil action at a pixel.
void plan_action(PenState& state, std::uint8_t action, ScreenPoint at, float pressure, PenTilt tilt,
                 CommandList& commands) {
  // The cases that return leave the contact state alone, so an undo or a zoom can be sent in the
  // middle of a stroke.
  switch (action) {
  case kUndo:
    commands.push_back(shortcut_key_command(MODIFIER_CTRL, kKeyZ));
    return;
  case kRedo:
    commands.push_back(shortcut_key_command(MODIFIER_CTRL | MODIFIER_SHIFT, kKeyZ));
    return;
  case kToggleEraser:
    commands.push_back(shortcut_key_command(0, kKeyE));
    return;
  case kPan:
    commands.push_back(shortcut_key_command(0, kKeySpace));
    return;
  case kBrushLarger:
    commands.push_back(shortcut_key_command(0, kKeyRightBracket));
    return;
  case kBrushSmaller:
    commands.push_back(shortcut_key_command(0, kKeyLeftBracket));
    return;
  case kZoomIn:
    commands.push_back(shortcut_key_command(MODIFIER_CTRL, kKeyEquals));
    return;
  case kZoomOut:
    commands.push_back(shortcut_key_command(MODIFIER_CTRL, kKeyMinus));
    return;
  // Needs its own case, or a disabled action would fall through to the right click below.
  case kDisabled:
    commands.push_back(binding_placeholder_command());
    return;
  default:
    break;
  }
  // RightClick, MiddleClick and unknown actions click, and a click must not land inside a stroke.
  lift_at_contact(state, at, pressure, tilt, commands);
  if (action == kMiddleClick) {
    commands.push_back(middle_click_command(at.x, at.y));
  } else {
    commands.push_back(barrel_click_command(at.x, at.y));
  }
}

} // namespace

CommandList plan_pen(PenState& state, const PenSettings& settings, std::optional<ScreenPoint> pixel,
                     const PenEventInput& event) {
  CommandList commands;
  // Relies on the enum's order: barrel roll and the finger kinds after it return before the state
  // is touched.
  if (static_cast<std::uint8_t>(event.type) >= static_cast<std::uint8_t>(SampleKind::PencilBarrelRoll)) {
    return commands;
  }
  // Done before the position test, so an event without a usable position still gets the device
  // ready. The flag records that the command was planned, not that a device exists.
  if (!state.device_ready) {
    commands.push_back(ensure_pen_device_command());
    state.device_ready = true;
  }

  std::optional<ScreenPoint> position;
  // Moves, tip downs and button events need a pixel of their own, since an old one would draw or
  // click in the wrong place. A lift or cancel may fall back on last_point, so a pen raised
  // outside the mapped region is still lifted.
  switch (event.type) {
  case SampleKind::Move:
  case SampleKind::TipDown:
  case SampleKind::PencilButton:
  case SampleKind::PencilDoubleTap:
    position = pixel;
    break;
  case SampleKind::TipUp:
  case SampleKind::HoverEnter:
  case SampleKind::Cancel:
    position = pixel ? pixel : state.last_point;
    break;
  // An exit leaves from the last mapped pixel; its own pixel is neither used nor stored.
  case SampleKind::HoverExit:
    position = state.last_point;
    break;
  default:
    break;
  }
  if (!position)
    return commands;
  if (event.type != SampleKind::HoverExit && pixel)
    state.last_point = pixel;

  const ScreenPoint at = *position;
  const float pressure = pen_pressure(event.force, settings.gamma);
  const PenTilt tilt = pen_tilt(event.altitude, event.azimuth);

  switch (event.type) {
  case SampleKind::Move:
    if ((event.flags & PEN_FLAG_HOVERING) != 0) {
      // A pen that last touched at (300, 200) and now hovers at (340, 200) is lifted at the first
      // point and hovers at the second.
      lift_at_contact(state, at, pressure, tilt, commands);
      commands.push_back(pen_hover_command(tilt.x, tilt.y, at.x, at.y));
    } else if (state.in_contact) {
      commands.push_back(pen_move_command(pressure, tilt.x, tilt.y, at.x, at.y));
      state.contact_valid = true;
      state.contact_point = at;
    } else {
      // Without an earlier TipDown a touching move is planned as a hover, because a contact move
      // needs a pen that is down.
      commands.push_back(pen_hover_command(tilt.x, tilt.y, at.x, at.y));
    }
    break;
  case SampleKind::TipDown:
    commands.push_back(pen_down_command(pressure, tilt.x, tilt.y, at.x, at.y));
    state.in_contact = true;
    state.contact_valid = true;
    state.contact_point = at;
    break;
  case SampleKind::TipUp:
    // Unlike lift_at_contact, this lift goes to the event's position. A repeated TipUp plans
    // nothing.
    if (state.in_contact)
      commands.push_back(pen_up_command(pressure, tilt.x, tilt.y, at.x, at.y));
    clear_contact(state);
    break;
  case SampleKind::Cancel:
    lift_at_contact(state, at, pressure, tilt, commands);
    break;
  case SampleKind::HoverEnter:
    lift_at_contact(state, at, pressure, tilt, commands);
    commands.push_back(pen_hover_command(tilt.x, tilt.y, at.x, at.y));
    break;
  case SampleKind::HoverExit:
    lift_at_contact(state, at, pressure, tilt, commands);
    commands.push_back(pen_leave_command(at.x, at.y));
    break;
  case SampleKind::PencilButton:
    plan_action(state, settings.squeeze_action, at, pressure, tilt, commands);
    break;
  case SampleKind::PencilDoubleTap:
    plan_action(state, settings.double_tap_action, at, pressure, tilt, commands);
    break;
  default:
    break;
  }
  return commands;
}

// Outside the iPad region there is no pixel, so a stroke's moves there plan nothing and the touch
// stays open; a move back inside continues it.
CommandList plan_pen_absolute(PenState& state, const PenSettings& settings, const Mapping& mapping,
                              const PenEventInput& event) {
  return plan_pen(state, settings, map_absolute(mapping, event.x, event.y), event);
}

CommandList end_pen_session(PenState& state, std::span<const DisplayBounds> displays) {
  CommandList commands;
  if (state.device_ready) {
    const std::optional<ScreenPoint> touched =
        state.contact_valid ? std::optional<ScreenPoint>(state.contact_point) : state.last_point;
    // The lift and the leave must precede the release, as both are frames for the device it
    // removes. A point that cannot be snapped skips its own command only.
    if (state.in_contact && touched) {
      if (const auto at = snap_to_displays(*touched, displays))
        commands.push_back(pen_up_command(0.0F, 0, 0, at->x, at->y));
    }
    if (state.last_point) {
      if (const auto at = snap_to_displays(*state.last_point, displays))
        commands.push_back(pen_leave_command(at->x, at->y));
    }
    commands.push_back(release_pen_device_command());
  }
  // Clears device_ready as well, so a second call in a row plans nothing.
  state = PenState{};
  return commands;
}

} // namespace tessaline::injector
