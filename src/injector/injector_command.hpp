#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <variant>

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

// What each kind carries, by name. A command of a kind that carries nothing holds NoValues.
struct NoValues {
  bool operator==(const NoValues&) const = default;
};
// PenDown, PenUp and PenMove.
struct PenContactValues {
  float pressure = 0;
  std::int32_t tilt_x = 0;
  std::int32_t tilt_y = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PenContactValues&) const = default;
};
// PenHover.
struct PenHoverValues {
  std::int32_t tilt_x = 0;
  std::int32_t tilt_y = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PenHoverValues&) const = default;
};
// PenLeave, MouseMove, LeftDown, MoveAndRelease, BarrelClick and MiddleClick: the desktop pixel.
struct PixelValues {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PixelValues&) const = default;
};
// Wheel.
struct WheelValues {
  std::int32_t delta = 0;
  bool operator==(const WheelValues&) const = default;
};
// ShortcutKey.
struct ShortcutKeyValues {
  std::uint8_t modifiers = 0;
  std::uint8_t key_index = 0;
  bool operator==(const ShortcutKeyValues&) const = default;
};
// KeyChord.
struct KeyChordValues {
  std::uint8_t modifiers = 0;
  std::uint16_t key_kind = 0;
  std::uint16_t key_code = 0;
  bool operator==(const KeyChordValues&) const = default;
};
// BindingPlaceholder: which gesture of which sample it stands for, filled in by the coordinator.
struct GestureValues {
  bool double_tap = false;
  std::uint8_t flags = 0;
  std::uint32_t tick = 0;
  bool operator==(const GestureValues&) const = default;
};

using CommandValues = std::variant<NoValues, PenContactValues, PenHoverValues, PixelValues, WheelValues,
                                   ShortcutKeyValues, KeyChordValues, GestureValues>;

// One injector step: its kind and the values that kind carries (the builders below pair them).
struct InjectorCommand {
  CommandKind kind = CommandKind::None;
  CommandValues values{};

  bool operator==(const InjectorCommand&) const = default;
};

// The commands planned for one sample or one release, kept inline so that planning a sample allocates nothing.
// A plan makes a handful of commands (the most: a finger's and the pen's release together); a list holds
// `capacity`, and one more would be a planner's fault, which ends the process rather than drop a release.
class CommandList {
public:
  static constexpr std::size_t capacity = 16;
  using value_type = InjectorCommand;
  using iterator = InjectorCommand*;
  using const_iterator = const InjectorCommand*;

  CommandList() = default;
  CommandList(std::initializer_list<InjectorCommand> commands) {
    for (const auto& command : commands)
      push_back(command);
  }

  void push_back(const InjectorCommand& command) {
    if (size_ == capacity)
      overflow();
    items_[size_++] = command;
  }
  // Only at the end, as a release put together from two planners needs.
  void insert(const_iterator at, const_iterator first, const_iterator last) {
    if (at != end())
      overflow();
    for (; first != last; ++first)
      push_back(*first);
  }
  iterator erase(const_iterator at) {
    const auto index = static_cast<std::size_t>(at - begin());
    for (std::size_t i = index; i + 1 < size_; ++i)
      items_[i] = items_[i + 1];
    --size_;
    return begin() + index;
  }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  InjectorCommand* data() { return items_.data(); }
  const InjectorCommand* data() const { return items_.data(); }
  iterator begin() { return items_.data(); }
  iterator end() { return items_.data() + size_; }
  const_iterator begin() const { return items_.data(); }
  const_iterator end() const { return items_.data() + size_; }
  InjectorCommand& operator[](std::size_t index) { return items_[index]; }
  const InjectorCommand& operator[](std::size_t index) const { return items_[index]; }
  const InjectorCommand& front() const { return items_[0]; }
  const InjectorCommand& back() const { return items_[size_ - 1]; }

  bool operator==(const CommandList& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }

private:
  [[noreturn]] static void overflow();

  std::array<InjectorCommand, capacity> items_{};
  std::size_t size_ = 0;
};

// Builders, one per kind, so each kind is paired with its values in one place.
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
PenContactValues pen_contact_values(const InjectorCommand& command);

} // namespace tessaline::injector
