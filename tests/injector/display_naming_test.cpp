#include "injector/display_naming.hpp"

#include <gtest/gtest.h>

#include <string>

#include "injector/display_text.hpp"

namespace tessaline::injector {
namespace {

struct WideCase {
  std::u16string field;
  std::size_t capacity;
  std::string expected;
};

TEST(WideToTrimmedString, ReadsUpToNulOrCapacityDecodesAndTrims) {
  const WideCase cases[] = {
      {u"DELL U2720Q", 64, "DELL U2720Q"},
      {std::u16string(u"Name\0rest", 9), 64, "Name"},
      {u"abcdef", 3, "abc"},
      {u"  \t Spaced \r\n", 64, "Spaced"},
      {u"\u3000\u00A0Wide\u2003\u205F", 64, "Wide"},
      {u"\u901a\u7528\u76d1\u89c6\u5668", 64, "\u901a\u7528\u76d1\u89c6\u5668"},
      {u"\U0001F5A5 desk", 64, "\U0001F5A5 desk"},
      {std::u16string{u'A', char16_t(0xD800), u'B'}, 64, "A\uFFFDB"},
      {std::u16string{u'A', char16_t(0xDC00)}, 64, "A\uFFFD"},
      {std::u16string{char16_t(0xD83D)}, 64, "\uFFFD"},
      // A pair cut by the capacity leaves an unpaired high surrogate.
      {std::u16string{u'x', char16_t(0xD83D), char16_t(0xDDA5)}, 2, "x\uFFFD"},
      {u"", 32, ""},
      {u"   ", 32, ""},
      // Zero-width space is not white space.
      {u"\u200Bx\u200B", 32, "\u200Bx\u200B"},
  };
  for (const WideCase& c : cases) {
    EXPECT_EQ(wide_to_trimmed_string(c.field, c.capacity), c.expected) << c.expected;
  }
}

TEST(GenericMonitorName, KnownPlaceholdersAndEmptyTextsAreGeneric) {
  const std::pair<std::string_view, bool> cases[] = {
      {"Generic PnP Monitor", true},
      {"  GENERIC MONITOR ", true},
      {"generic non-pnp monitor", true},
      {"\u901a\u7528\u76d1\u89c6\u5668", true},
      {"\u901a\u7528\u5373\u63d2\u5373\u7528\u76d1\u89c6\u5668", true},
      {"\u3000\u901a\u7528\u975e\u5373\u63d2\u5373\u7528\u76d1\u89c6\u5668", true},
      {"", true},
      {" \t", true},
      {"Generic PnP Monitor 2", false},
      {"Generic  Monitor", false},
      {"DELL U2720Q", false},
      {"\u901a\u7528", false},
  };
  for (const auto& [text, generic] : cases)
    EXPECT_EQ(is_generic_monitor_name(text), generic) << text;
}

TEST(MonitorInterfacePath, NeedsThePrefixAndTheMonitorGuidAfterTheLastHash) {
  const std::pair<std::string_view, bool> cases[] = {
      {R"(\\?\DISPLAY#DEL4321#5&1a2b&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7})", true},
      {R"(\\?\display#del4321#5&1a2b&0&uid4353#{E6F07B5F-EE97-4A90-B076-33F57BF4EAA7})", true},
      {R"(\\?\#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7})", true},
      {R"(\\?\DISPLAY#DEL4321#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}x)", false},
      {R"(\\?\DISPLAY#DEL4321#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa}7)", false},
      {R"(\\?\DISPLAY#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}#0)", false},
      {R"(\\.\DISPLAY#DEL4321#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7})", false},
      {R"(MONITOR\DEL4321\{4d36e96e-e325-11ce-bfc1-08002be10318}\0001)", false},
      {R"(\\?\{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7})", false},
      {R"(\\?\)", false},
      {"", false},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(is_monitor_interface_path(text), expected) << text;
}

DisplayEntry at(std::string key, std::int32_t x, std::int32_t y, bool primary = false) {
  DisplayEntry display;
  display.key = std::move(key);
  display.x = x;
  display.y = y;
  display.width = 100;
  display.height = 100;
  display.primary = primary;
  return display;
}

TEST(FinishDisplayList, SortsPrimaryFirstThenByPositionThenByKeyBytes) {
  auto list = finish_display_list(
      {at("b", 0, 0), at("\xC3\xA9", 0, 0), at("a", 0, 0), at("p", 500, 9, true), at("z", -5, 100), at("y", -5, -100)});
  std::vector<std::string> keys;
  for (const auto& d : list)
    keys.push_back(d.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"p", "y", "z", "a", "b", "\xC3\xA9"}));
}

TEST(FinishDisplayList, DefaultsDpiAndNamesByPosition) {
  DisplayEntry unknown = at("k1", 0, 0, true);
  unknown.dpi_x = 0;
  unknown.dpi_y = 0;
  DisplayEntry half = at("k2", 10, 0);
  half.dpi_x = 144;
  half.dpi_y = 0;
  half.name = " \u00A0 ";
  DisplayEntry named = at("k3", 20, 0);
  named.name = "  Side  ";
  const auto list = finish_display_list({named, half, unknown});
  EXPECT_EQ(list[0].name, "Display 1 (primary)");
  EXPECT_EQ(list[0].dpi_x, 96u);
  EXPECT_EQ(list[0].dpi_y, 96u);
  EXPECT_EQ(list[1].name, "Display 2");
  EXPECT_EQ(list[1].dpi_y, 144u);
  EXPECT_EQ(list[2].name, "Side");
}

} // namespace
} // namespace tessaline::injector
