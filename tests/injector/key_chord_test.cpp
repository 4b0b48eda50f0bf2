/*
 * Checks how a key plus a modifier mask becomes an ordered list of keyboard inputs, and how
 * shortcut indexes become virtual keys. The tests go through a helper that fakes which keys are
 * held and reduces each planned input to the three fields worth comparing, so expectations read as
 * literal press and release sequences.
 */
#include "injector/key_chord.hpp"

#include <gtest/gtest.h>

#include <set>

#include "platform/desktop_input_flags.hpp"

namespace tessaline::injector {
namespace {

using namespace tessaline::platform;

struct Stroke {
  std::uint16_t vk, scan;
  std::uint32_t flags;
  bool operator==(const Stroke&) const = default;
};

// The held set stands in for the live keyboard state. The two fields left out of Stroke are
// checked here, so a wrong marker or a nonzero time fails whichever test is running.
std::vector<Stroke> plan(std::uint16_t kind, std::uint16_t code, std::uint8_t modifiers, std::set<std::uint16_t> held) {
  std::vector<Stroke> out;
  for (const auto& input : plan_keystroke(kind, code, modifiers, [&](std::uint16_t vk) { return held.contains(vk); })) {
    EXPECT_EQ(input.extra_info, 0x54534C4Eu);
    EXPECT_EQ(input.time, 0u);
    out.push_back({input.vk, input.scan, input.flags});
  }
  return out;
}

constexpr std::uint32_t UP = KEYEVENTF_KEYUP;

// A modifier the user already holds must stay out of the plan: releasing it afterwards would end a
// hold that the plan did not start. With Shift held, Ctrl+Shift+Z therefore presses and releases
// Ctrl alone.
TEST(KeyChord, ModifiersThatAreHeldAreNeitherPressedNorReleased) {
  struct Case {
    const char* name;
    std::uint8_t modifiers;
    std::set<std::uint16_t> held;
    std::vector<Stroke> strokes;
  };
  const std::vector<Case> cases{
      {"plain Z", 0, {}, {{0x5A, 0, 0}, {0x5A, 0, UP}}},
      {"Ctrl+Z", MODIFIER_CTRL, {}, {{VK_CONTROL, 0, 0}, {0x5A, 0, 0}, {0x5A, 0, UP}, {VK_CONTROL, 0, UP}}},
      {"Ctrl+Z with Ctrl held", MODIFIER_CTRL, {VK_CONTROL}, {{0x5A, 0, 0}, {0x5A, 0, UP}}},
      {"Ctrl+Shift+Z, Shift held",
       MODIFIER_CTRL | MODIFIER_SHIFT,
       {VK_SHIFT},
       {{VK_CONTROL, 0, 0}, {0x5A, 0, 0}, {0x5A, 0, UP}, {VK_CONTROL, 0, UP}}},
      {"all four in order, released in reverse",
       MODIFIER_CTRL | MODIFIER_SHIFT | MODIFIER_ALT | MODIFIER_WINDOWS,
       {},
       {{VK_CONTROL, 0, 0},
        {VK_SHIFT, 0, 0},
        {VK_MENU, 0, 0},
        {VK_LWIN, 0, 0},
        {0x5A, 0, 0},
        {0x5A, 0, UP},
        {VK_LWIN, 0, UP},
        {VK_MENU, 0, UP},
        {VK_SHIFT, 0, UP},
        {VK_CONTROL, 0, UP}}},
      {"right Windows key counts as the Windows modifier", MODIFIER_WINDOWS, {VK_RWIN}, {{0x5A, 0, 0}, {0x5A, 0, UP}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plan(KEY_KIND_VIRTUAL, 0x5A, c.modifiers, c.held), c.strokes) << c.name;
}

TEST(KeyChord, ScanCodesCarryTheirLowByteAndTheExtendedFlag) {
  // 0xE04B splits into scan code 0x4B and the extended flag, which replaces the 0xE0 prefix. The
  // release repeats the press flags and adds UP.
  EXPECT_EQ(plan(0, 0xE04B, 0, {}), (std::vector<Stroke>{{0, 0x4B, KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY},
                                                         {0, 0x4B, KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY | UP}}));
  // Modifiers are sent as virtual keys even when the main key is a scan code.
  EXPECT_EQ(plan(0, 0x1E, MODIFIER_ALT, {}),
            (std::vector<Stroke>{
                {VK_MENU, 0, 0}, {0, 0x1E, KEYEVENTF_SCANCODE}, {0, 0x1E, KEYEVENTF_SCANCODE | UP}, {VK_MENU, 0, UP}}));
}

TEST(KeyChord, ShortcutKeyTable) {
  const std::vector<std::uint16_t> expected{0x5A, 0x45, 0x20, 0xDD, 0xDB, 0xBB, 0xBD};
  for (std::uint8_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(shortcut_key_vk(i), expected[i]) << int(i);
  EXPECT_EQ(shortcut_key_vk(7), std::nullopt);
  // 256 would wrap to index 0 and return 0x5A if the argument were narrowed to eight bits.
  EXPECT_EQ(shortcut_key_vk(256), std::nullopt);
}

} // namespace
} // namespace tessaline::injector
