/*
 * Pairs each command kind with the value struct it carries, so whoever reads the command by kind
 * finds the matching alternative in the variant. The builders all go through `make`, with `at` as
 * the short form for kinds that carry just a pixel. Arguments are stored as given, neither checked
 * nor clamped. The hard stop for command lists and a forgiving reader for pen contact values live
 * here too.
 */
#include "injector/injector_command.hpp"

#include <cstdio>
#include <cstdlib>

namespace tessaline::injector {
namespace {

// Without values the command holds NoValues, so a later std::get_if for another struct finds
// nothing.
InjectorCommand make(CommandKind kind, CommandValues values = NoValues{}) { return {kind, values}; }

InjectorCommand at(CommandKind kind, std::int32_t x, std::int32_t y) { return make(kind, PixelValues{x, y}); }

} // namespace

// Must not return: `push_back` writes `items_[size_++]` straight after its check, so coming back
// with 16 commands stored would write past the array.
void CommandList::overflow() {
  std::fputs("injector: a plan made more commands than a command list holds\n", stderr);
  std::abort();
}

InjectorCommand ensure_pen_device_command() { return make(CommandKind::EnsurePenDevice); }
InjectorCommand release_pen_device_command() { return make(CommandKind::ReleasePenDevice); }
InjectorCommand pen_down_command(float pressure, std::int32_t tilt_x, std::int32_t tilt_y, std::int32_t x,
                                 std::int32_t y) {
  return make(CommandKind::PenDown, PenContactValues{pressure, tilt_x, tilt_y, x, y});
}
InjectorCommand pen_up_command(float pressure, std::int32_t tilt_x, std::int32_t tilt_y, std::int32_t x,
                               std::int32_t y) {
  return make(CommandKind::PenUp, PenContactValues{pressure, tilt_x, tilt_y, x, y});
}
InjectorCommand pen_move_command(float pressure, std::int32_t tilt_x, std::int32_t tilt_y, std::int32_t x,
                                 std::int32_t y) {
  return make(CommandKind::PenMove, PenContactValues{pressure, tilt_x, tilt_y, x, y});
}
InjectorCommand pen_hover_command(std::int32_t tilt_x, std::int32_t tilt_y, std::int32_t x, std::int32_t y) {
  return make(CommandKind::PenHover, PenHoverValues{tilt_x, tilt_y, x, y});
}
InjectorCommand pen_leave_command(std::int32_t x, std::int32_t y) { return at(CommandKind::PenLeave, x, y); }
InjectorCommand mouse_move_command(std::int32_t x, std::int32_t y) { return at(CommandKind::MouseMove, x, y); }
InjectorCommand left_down_command(std::int32_t x, std::int32_t y) { return at(CommandKind::LeftDown, x, y); }
// The pixel is where the cursor goes before the button comes up; `release_command` lets go
// wherever the cursor already is.
InjectorCommand move_and_release_command(std::int32_t x, std::int32_t y) {
  return at(CommandKind::MoveAndRelease, x, y);
}
InjectorCommand release_command() { return make(CommandKind::Release); }
InjectorCommand left_click_command() { return make(CommandKind::LeftClick); }
InjectorCommand wheel_command(std::int32_t delta) { return make(CommandKind::Wheel, WheelValues{delta}); }
InjectorCommand barrel_click_command(std::int32_t x, std::int32_t y) { return at(CommandKind::BarrelClick, x, y); }
InjectorCommand middle_click_command(std::int32_t x, std::int32_t y) { return at(CommandKind::MiddleClick, x, y); }
InjectorCommand shortcut_key_command(std::uint8_t modifiers, std::uint8_t key_index) {
  return make(CommandKind::ShortcutKey, ShortcutKeyValues{modifiers, key_index});
}
InjectorCommand key_chord_command(std::uint8_t modifiers, std::uint16_t key_kind, std::uint16_t key_code) {
  return make(CommandKind::KeyChord, KeyChordValues{modifiers, key_kind, key_code});
}
// Starts with zeroed gesture values. The executor does nothing for this kind, so a placeholder
// that is never replaced gives no input.
InjectorCommand binding_placeholder_command() { return make(CommandKind::BindingPlaceholder, GestureValues{}); }

// Returns a copy. A command holding other values, PenHover's included, gives all zeros instead of
// the exception std::get would throw.
PenContactValues pen_contact_values(const InjectorCommand& command) {
  const auto* values = std::get_if<PenContactValues>(&command.values);
  return values != nullptr ? *values : PenContactValues{};
}

} // namespace tessaline::injector
