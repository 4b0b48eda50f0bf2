/*
 * Checks two lookup tables, from model identifiers to display names and from key names to key
 * codes. Both match the exact text; they differ on unknown input, where a model falls back to
 * plain "iPad" and a key gives no code.
 */
#include <gtest/gtest.h>

#include "transport/protocol/key_names.hpp"
#include "transport/protocol/model_table.hpp"

namespace tessaline::protocol {
namespace {

TEST(ModelTable, ExactIdentifiersOnly) {
  struct Case {
    const char* identifier;
    const char* name;
  };
  // Wrong case, a trailing space and an unlisted neighbour such as iPad8,3 all get the fallback,
  // so there is no trimming and no prefix matching.
  const Case cases[] = {
      {"iPad8,1", "11-inch iPad Pro (1st generation)"},
      {"iPad8,3", "iPad"},
      {"ipad8,1", "iPad"},
      {"", "iPad"},
      {"iPad8,1 ", "iPad"},
      {"iPad15,4", "11-inch iPad Air (M3)"},
      {"iPad15,5", "13-inch iPad Air (M3)"},
      {"iPad13,11", "12.9-inch iPad Pro (M1)"},
      {"iPad13,1", "iPad Air (4th generation)"},
      {"iPad13,19", "iPad (10th generation)"},
      {"iPad16,6", "13-inch iPad Pro (M4)"},
      {"iPad11,1", "iPad mini (5th generation)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(model_display_name(c.identifier), c.name) << c.identifier;
  // The overload taking a DeviceInfo looks up its model_identifier.
  DeviceInfo info;
  info.model_identifier = "iPad15,8";
  EXPECT_EQ(model_display_name(info), "iPad (A16)");
}

TEST(KeyNames, FamiliesAndTable) {
  using Kind = KeyCode::Kind;
  struct Case {
    const char* name;
    std::optional<KeyCode> code;
  };
  // Digit0 follows Digit9 (10, then 11) instead of preceding Digit1. Function keys count up from
  // 112, so F24 is 112 + 23 = 135; leading zeros, signs and numbers too long for an integer are
  // refused. Scan codes such as 0xE047 carry the extended-key prefix 0xE0 in their high byte.
  const Case cases[] = {
      {"KeyA", KeyCode{Kind::ScanCode, 30}},
      {"KeyI", KeyCode{Kind::ScanCode, 23}},
      {"KeyZ", KeyCode{Kind::ScanCode, 44}},
      {"keya", std::nullopt},
      {"Keya", std::nullopt},
      {"KeyAA", std::nullopt},
      {"Digit1", KeyCode{Kind::ScanCode, 2}},
      {"Digit9", KeyCode{Kind::ScanCode, 10}},
      {"Digit0", KeyCode{Kind::ScanCode, 11}},
      {"Numpad0", KeyCode{Kind::ScanCode, 82}},
      {"Numpad9", KeyCode{Kind::ScanCode, 73}},
      {"F1", KeyCode{Kind::VirtualKey, 112}},
      {"F24", KeyCode{Kind::VirtualKey, 135}},
      {"F25", std::nullopt},
      {"F0", std::nullopt},
      {"F01", std::nullopt},
      {"F+1", std::nullopt},
      {"F", std::nullopt},
      {"F99999999999999999999", std::nullopt},
      {"NumLock", KeyCode{Kind::VirtualKey, 144}},
      {"CapsLock", KeyCode{Kind::ScanCode, 58}},
      {"Home", KeyCode{Kind::ScanCode, 0xE047}},
      {"Escape", KeyCode{Kind::ScanCode, 1}},
      {"LaunchApp2", KeyCode{Kind::ScanCode, 0xE021}},
      {"PrintScreen", KeyCode{Kind::VirtualKey, 44}},
      {"Pause", KeyCode{Kind::VirtualKey, 19}},
      {"NumpadEnter", KeyCode{Kind::ScanCode, 0xE01C}},
      {"ShiftLeft", std::nullopt},
      {"", std::nullopt},
      {"home", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(key_code_from_name(c.name), c.code) << c.name;
}

} // namespace
} // namespace tessaline::protocol
