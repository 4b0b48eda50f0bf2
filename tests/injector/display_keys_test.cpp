#include "injector/display_keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tessaline::injector {
namespace {

struct KeyCase {
  std::string_view key;
  std::optional<std::string_view> identity; // the target prefix as text, or none
  std::optional<std::string_view> monitor;  // monitor part of that prefix
};

const KeyCase kKeyCases[] = {
    {"P#target:7#adapter:q", "P#target:7", "P"},
    {"P#target:7#source:S", "P#target:7", "P"},
    {"P#target:7@10,0#2", "P#target:7", "P"},
    {"P#target:7@10,0", "P#target:7", "P"},
    {"P#target:+12#adapter:a", "P#target:+12", "P"},
    {"P#target:007", "P#target:007", "P"},
    {"P#target:4294967295#adapter:a", "P#target:4294967295", "P"},
    {"P#target:4294967296#adapter:a", std::nullopt, std::nullopt},
    {"P#target:184467440737095516160", std::nullopt, std::nullopt},
    {"P#target:+#adapter:a", std::nullopt, std::nullopt},
    {"P#target:+", std::nullopt, std::nullopt},
    {"P#target:++12", std::nullopt, std::nullopt},
    {"P#target:-1", std::nullopt, std::nullopt},
    {"P#target:-", std::nullopt, std::nullopt},
    {"P#target:", std::nullopt, std::nullopt},
    {"P#target:#adapter:a", std::nullopt, std::nullopt},
    {"P#target:1 2", std::nullopt, std::nullopt},
    {"P#target:12x", std::nullopt, std::nullopt},
    // The last marker decides, even when an earlier one carries a valid id.
    {"A#target:1#target:2#adapter:x", "A#target:1#target:2", "A#target:1"},
    {"A#target:1#target:x", std::nullopt, std::nullopt},
    {"#target:0", "#target:0", ""},
    {"gdi-monitor:\\\\?\\DISPLAY#DEL4321#5&1a2b&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}", std::nullopt,
     std::nullopt},
    {"\\\\.\\DISPLAY1", std::nullopt, std::nullopt},
    {"P#TARGET:7", std::nullopt, std::nullopt},
    {"", std::nullopt, std::nullopt},
};

class DisplayKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DisplayKeyTest, TargetPrefixIdentityAndMonitor) {
  const KeyCase& c = GetParam();
  const auto length = display_key_target_prefix(c.key);
  const auto identity = display_key_identity(c.key);
  if (!c.identity) {
    EXPECT_EQ(length, std::nullopt);
    EXPECT_EQ(identity, std::nullopt);
    return;
  }
  ASSERT_TRUE(length.has_value());
  EXPECT_EQ(c.key.substr(0, *length), *c.identity);
  EXPECT_EQ(identity, std::optional<std::string>(std::string(*c.identity)));
  EXPECT_EQ(display_key_monitor(*c.identity), c.monitor);
}

// A key's marks matter ("+12" is not "12"), so the name spells them out: "P#target:+12" → "P_target_Plus12".
std::string key_case_name(const ::testing::TestParamInfo<KeyCase>& info) {
  constexpr std::pair<char, std::string_view> spelled[] = {
      {'+', "Plus"}, {'-', "Minus"}, {'@', "At"},         {',', "Comma"},    {' ', "Space"},
      {'.', "Dot"},  {'&', "And"},   {'\\', "Backslash"}, {'?', "Question"},
  };
  std::string name;
  for (const char c : info.param.key) {
    const auto* mark =
        std::find_if(std::begin(spelled), std::end(spelled), [c](const auto& m) { return m.first == c; });
    if (mark != std::end(spelled))
      name += mark->second;
    else
      name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name.empty() ? "Empty" : name;
}

INSTANTIATE_TEST_SUITE_P(Table, DisplayKeyTest, ::testing::ValuesIn(kKeyCases), key_case_name);

TEST(DisplayKeyMonitor, NeedsATargetMarker) {
  EXPECT_EQ(display_key_monitor("gdi-monitor:X"), std::nullopt);
  EXPECT_EQ(display_key_monitor(""), std::nullopt);
  // The monitor part is taken from any text holding the marker; the caller passes a target prefix.
  EXPECT_EQ(display_key_monitor("M#target:"), std::optional<std::string_view>("M"));
}

} // namespace
} // namespace tessaline::injector
