#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace tessaline::injector {

// What one injector step does. The numbers are part of the record: planners and the coordinator exchange
// command lists, and a list ends early at `None`.
enum class CommandKind : std::uint8_t {
  EnsurePenDevice = 0,
  ReleasePenDevice = 1,
  PenDown = 2,
  PenUp = 3,
  PenMove = 4,
  PenHover = 5,
  PenLeave = 6,
  MouseMove = 7,
  LeftDown = 8,
  MoveAndRelease = 9,
  Release = 10,
  LeftClick = 11,
  Wheel = 12,
  BarrelClick = 13,
  MiddleClick = 14,
  ShortcutKey = 15,
  KeyChord = 16,
  BindingPlaceholder = 17,
  None = 255,
};

// A small fixed-size record: a kind and up to five 32-bit values, laid out per kind:
//   PenDown, PenUp, PenMove   pressure (float bits), tilt_x, tilt_y, x, y
//   PenHover                  tilt_x, tilt_y, x, y
//   PenLeave, MouseMove, LeftDown, MoveAndRelease, BarrelClick, MiddleClick   x, y
//   Wheel                     delta
//   ShortcutKey               modifiers, key index
//   KeyChord                  modifiers, key kind, key code
//   BindingPlaceholder        five values the coordinator fills before replacing it
struct InjectorCommand {
  CommandKind kind = CommandKind::None;
  std::array<std::uint32_t, 5> values{};

  std::int32_t signed_value(std::size_t index) const { return static_cast<std::int32_t>(values[index]); }
  float float_value(std::size_t index) const { return std::bit_cast<float>(values[index]); }

  bool operator==(const InjectorCommand&) const = default;
};

using CommandList = std::vector<InjectorCommand>;

// Builders, one per kind, so the layout above is written down once.
InjectorCommand ensure_pen_device_command();
InjectorCommand release_pen_device_command();
InjectorCommand pen_down_command(float pressure, std::int32_t tilt_x, std::int32_t tilt_y, std::int32_t x,
                                 std::int32_t y);
InjectorCommand pen_up_command(float pressure, std::int32_t tilt_x, std::int32_t tilt_y, std::int32_t x,
                               std::int32_t y);
InjectorCommand pen_move_command(float pressure, std::int32_t tilt_x, std::int32_t tilt_y, std::int32_t x,
                                 std::int32_t y);
InjectorCommand pen_hover_command(std::int32_t tilt_x, std::int32_t tilt_y, std::int32_t x, std::int32_t y);
InjectorCommand pen_leave_command(std::int32_t x, std::int32_t y);
InjectorCommand mouse_move_command(std::int32_t x, std::int32_t y);
InjectorCommand left_down_command(std::int32_t x, std::int32_t y);
InjectorCommand move_and_release_command(std::int32_t x, std::int32_t y);
InjectorCommand release_command();
InjectorCommand left_click_command();
InjectorCommand wheel_command(std::int32_t delta);
InjectorCommand barrel_click_command(std::int32_t x, std::int32_t y);
InjectorCommand middle_click_command(std::int32_t x, std::int32_t y);
InjectorCommand shortcut_key_command(std::uint8_t modifiers, std::uint8_t key_index);
InjectorCommand key_chord_command(std::uint8_t modifiers, std::uint16_t key_kind, std::uint16_t key_code);
InjectorCommand binding_placeholder_command();

// The pen values of PenDown, PenUp and PenMove.
struct PenContactValues {
  float pressure = 0;
  std::int32_t tilt_x = 0;
  std::int32_t tilt_y = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
};
PenContactValues pen_contact_values(const InjectorCommand& command);

} // namespace tessaline::injector
