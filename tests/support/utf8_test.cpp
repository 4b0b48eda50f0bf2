/*
 * Pins the UTF-8 and UTF-16 helpers to literal bytes: one table drives both the single step and
 * the whole-text check, and the tests after it cover encoding, conversion both ways and refusal of
 * ill-formed text.
 */
#include "support/utf8.hpp"

#include <gtest/gtest.h>

namespace tessaline {
namespace {

struct StepCase {
  const char* name;
  std::string_view bytes;
  // Length of the well-formed character at the front, or 0 when there is none.
  std::size_t valid;
  // Bytes to skip as ill-formed: E2 82 41 gives 2, since 41 can start a character itself. Both
  // counts are 0 when the text ends inside a character that was well formed so far.
  std::size_t bad;
};

// The edges of the well-formed table: the first and last of every range, and one step past each.
const StepCase step_cases[] = {
    {"ascii", "a", 1, 0},
    {"two bytes", "\xC2\x80", 2, 0},
    {"overlong two-byte lead", "\xC1\xBF", 0, 1},
    {"three bytes lowest", "\xE0\xA0\x80", 3, 0},
    {"overlong three bytes", "\xE0\x9F\xBF", 0, 1},
    {"last before surrogates", "\xED\x9F\xBF", 3, 0},
    {"surrogate", "\xED\xA0\x80", 0, 1},
    {"four bytes lowest", "\xF0\x90\x80\x80", 4, 0},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0, 1},
    {"highest scalar", "\xF4\x8F\xBF\xBF", 4, 0},
    {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 1},
    {"lead F5", "\xF5\x80\x80\x80", 0, 1},
    {"bad third byte", "\xE2\x82\x41", 0, 2},
    {"cut off", "\xE2\x82", 0, 0},
    {"lone continuation", "\x80", 0, 1},
};

TEST(Utf8, StepsFollowTheWellFormedTable) {
  for (const auto& c : step_cases) {
    const auto step = utf8_step(c.bytes, 0);
    EXPECT_EQ(step.valid, c.valid) << c.name;
    EXPECT_EQ(step.bad, c.bad) << c.name;
    // The cut-off row steps over 0 of its 2 bytes, so the whole text is refused although nothing
    // in it counts as bad.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid == c.bytes.size()) << c.name;
  }
}

TEST(Utf8, WholeTextCheckLooksAtEveryPosition) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("caf\xC3\xA9 \xF0\x9F\x8E\xA8"));
  EXPECT_FALSE(is_valid_utf8("caf\xC3\xA9 \xF0\x9F\x8E"));
  EXPECT_FALSE(is_valid_utf8("ok\xFF"));
}

TEST(Utf8, AppendsEveryWidth) {
  std::string out;
  for (std::uint32_t code : {0x41U, 0xE9U, 0x20ACU, 0x1F3A8U})
    append_utf8(out, code);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA8");
}

TEST(Utf16, ConvertsBothWaysOverEveryWidth) {
  const std::string utf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA8";
  // The last character takes two units, D83C DFA8, so 10 bytes of UTF-8 match 5 units here.
  const std::u16string utf16 = u"A\u00e9\u20ac\U0001F3A8";
  EXPECT_EQ(utf8_to_utf16(utf8), utf16);
  EXPECT_EQ(utf16_to_utf8(utf16), utf8);
  EXPECT_EQ(utf8_to_utf16(""), std::u16string());
}

TEST(Utf16, RefusesIllFormedText) {
  EXPECT_FALSE(utf8_to_utf16("ok\xFF"));
  EXPECT_FALSE(utf8_to_utf16("\xED\xA0\x80")); // a surrogate written as UTF-8
  // A surrogate without its partner: a high one at the end, a low one first, a high one before an
  // ordinary unit.
  EXPECT_FALSE(utf16_to_utf8(std::u16string(1, char16_t(0xD83C))));
  EXPECT_FALSE(utf16_to_utf8(std::u16string{char16_t(0xDF68), u'a'}));
  EXPECT_FALSE(utf16_to_utf8(std::u16string{char16_t(0xD83C), u'a'}));
}

} // namespace
} // namespace tessaline
