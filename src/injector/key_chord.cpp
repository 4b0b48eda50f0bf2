/*
 * Plans the key inputs of a chord without sending them: modifiers down, key down, key up, then
 * modifiers up in reverse. Modifiers already held are left out, so the plan never lets go of a key
 * it did not press. Ctrl+Shift with Shift held gives Ctrl down, key down, key up, Ctrl up.
 */
#include "injector/key_chord.hpp"

#include <array>

#include "platform/desktop_input_flags.hpp"

namespace tessaline::injector {

using namespace tessaline::platform;

std::optional<std::uint16_t> shortcut_key_vk(std::uint32_t index) {
  static constexpr std::array<std::uint16_t, 7> table{0x5A,     0x45,        VK_SPACE,    VK_OEM_6,
                                                      VK_OEM_4, VK_OEM_PLUS, VK_OEM_MINUS};
  if (index >= table.size())
    return std::nullopt;
  return table[index];
}

std::vector<KeyInput> plan_keystroke(std::uint16_t key_kind, std::uint16_t key_code, std::uint8_t modifiers,
                                     const std::function<bool(std::uint16_t vk)>& is_held) {
  struct Modifier {
    std::uint8_t bit;
    std::uint16_t vk;
  };
  static constexpr std::array<Modifier, 4> order{
      {{MODIFIER_CTRL, VK_CONTROL}, {MODIFIER_SHIFT, VK_SHIFT}, {MODIFIER_ALT, VK_MENU}, {MODIFIER_WINDOWS, VK_LWIN}}};

  std::vector<std::uint16_t> to_press;
  for (const auto& modifier : order) {
    if ((modifiers & modifier.bit) == 0)
      continue;
    // Either Windows key counts as held, although the plan presses the left one.
    const bool held = modifier.vk == VK_LWIN ? is_held(VK_LWIN) || is_held(VK_RWIN) : is_held(modifier.vk);
    if (!held)
      to_press.push_back(modifier.vk);
  }

  std::vector<KeyInput> inputs;
  for (auto vk : to_press)
    inputs.push_back({.vk = vk, .scan = 0, .flags = 0, .time = 0, .extra_info = INJECTED_INPUT_TAG});
  KeyInput key{.vk = 0, .scan = 0, .flags = 0, .time = 0, .extra_info = INJECTED_INPUT_TAG};
  if ((key_kind & KEY_KIND_VIRTUAL) != 0) {
    key.vk = key_code;
  } else {
    key.scan = static_cast<std::uint16_t>(key_code & 0xFF);
    // A code above 0xFF marks an extended key: 0xE04B becomes scan 0x4B with the extended flag,
    // while 0x1E stays 0x1E without it.
    key.flags = KEYEVENTF_SCANCODE | (key_code > 0xFF ? KEYEVENTF_EXTENDEDKEY : 0);
  }
  inputs.push_back(key);
  // Reusing the record keeps the up identical to the down except for this flag.
  key.flags |= KEYEVENTF_KEYUP;
  inputs.push_back(key);
  for (auto it = to_press.rbegin(); it != to_press.rend(); ++it) {
    inputs.push_back({.vk = *it, .scan = 0, .flags = KEYEVENTF_KEYUP, .time = 0, .extra_info = INJECTED_INPUT_TAG});
  }
  return inputs;
}

} // namespace tessaline::injector
