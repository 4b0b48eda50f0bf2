#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/key_injector.hpp"

namespace tessaline::injector {

// Modifier bits of a shortcut or key chord.
inline constexpr std::uint8_t MODIFIER_CTRL = 1;
inline constexpr std::uint8_t MODIFIER_SHIFT = 2;
inline constexpr std::uint8_t MODIFIER_ALT = 4;
inline constexpr std::uint8_t MODIFIER_WINDOWS = 8;

// Key kind bit 0: the code is a virtual key; clear, it is a scan code (above 255 an extended one, 0xE0xx).
inline constexpr std::uint16_t KEY_KIND_VIRTUAL = 1;

// Every keyboard input we inject carries this tag (the letters TSLN) so the keyboard clutch's hook skips it.
inline constexpr std::uint64_t INJECTED_INPUT_TAG = 0x54534C4E;

// The virtual key of a ShortcutKey index: 0 Z, 1 E, 2 Space, 3 ], 4 [, 5 =, 6 -; nothing past the table.
std::optional<std::uint16_t> shortcut_key_vk(std::uint32_t index);

// The inputs of one keystroke, for one SendInput call: a key-down of each requested modifier the user does not
// already hold (Ctrl, Shift, Alt, Windows), the key down, the key up, then those modifiers up in reverse order.
// Modifiers the user holds are neither pressed nor released.
std::vector<platform::KeyInput> plan_keystroke(std::uint16_t key_kind, std::uint16_t key_code, std::uint8_t modifiers,
                                               const std::function<bool(std::uint16_t vk)>& is_held);

} // namespace tessaline::injector
