#include "wireless/discovery/wide_names.hpp"

#include <gtest/gtest.h>

namespace tessaline::discovery {
namespace {

std::optional<DnsName> from(std::u16string text) {
  text.push_back(u'\0');
  return name_from_wide(text);
}

TEST(NameFromWide, SplitsAtDotsAndDropsTrailingDots) {
  EXPECT_EQ(from(u"ipad._tessaline._udp.local."), (DnsName{{"ipad", "_tessaline", "_udp", "local"}}));
  EXPECT_EQ(from(u"host.local..."), (DnsName{{"host", "local"}}));
}

// The same folding as the multicast reader's, so an iPad heard both ways is one entry of the merged cache.
TEST(NameFromWide, LowerCasesAsciiLettersOnly) {
  EXPECT_EQ(from(u"Studio iPad._Tessaline._UDP.LOCAL"), (DnsName{{"studio ipad", "_tessaline", "_udp", "local"}}));
  // "ZOË's iPad 🎨" with a surrogate pair: the letters outside ASCII stay as they are.
  EXPECT_EQ(from(u"ZO\u00cb's iPad \U0001F3A8.local"), (DnsName{{"zo\xc3\x8b's ipad \xf0\x9f\x8e\xa8", "local"}}));
}

TEST(NameFromWide, RefusesBrokenOrOversizedText) {
  EXPECT_FALSE(from(u""));
  EXPECT_FALSE(from(u"..."));
  EXPECT_FALSE(from(u"a..local"));
  EXPECT_FALSE(from(u".a.local"));
  EXPECT_FALSE(from(std::u16string(64, u'a') + u".local"));
  EXPECT_TRUE(from(std::u16string(63, u'a') + u".local"));
  EXPECT_FALSE(from(std::u16string(1, char16_t(0xd800)) + u"x.local")); // lone high surrogate
  EXPECT_FALSE(from(std::u16string(1, char16_t(0xdc00)) + u".local"));  // lone low surrogate
}

// A name of 253 text bytes is 255 on the wire, the longest the multicast reader keeps.
TEST(NameFromWide, LimitsTheConvertedTextTo253BytesTrailingDotsIncluded) {
  std::u16string text;
  for (int i = 0; i < 3; ++i)
    text += std::u16string(63, u'a') + u".";
  text += std::u16string(61, u'a'); // 3 * 64 + 61 = 253 bytes
  EXPECT_TRUE(from(text));
  EXPECT_FALSE(from(text + u"."));
  EXPECT_FALSE(from(text + u"a"));
  // Two-byte characters count as their UTF-8 bytes.
  EXPECT_FALSE(from(std::u16string(60, u'\u00e9') + u"." + std::u16string(200, u'a')));
}

TEST(NameFromWide, NeedsItsNulWithinTheFirst256Units) {
  std::u16string text(255, u'a');
  text.push_back(u'\0');
  // The text is found, then refused for its length; without the NUL nothing is read at all.
  EXPECT_FALSE(name_from_wide(text));
  std::u16string unterminated = u"host.local";
  EXPECT_FALSE(name_from_wide(unterminated));
  std::u16string early = u"host.local";
  early.push_back(u'\0');
  early += std::u16string(400, u'x');
  EXPECT_EQ(name_from_wide(early), (DnsName{{"host", "local"}}));
}

TEST(NameToWide, JoinsLabelsAsNulTerminatedUtf16) {
  const auto wide = name_to_wide(DnsName{{"Zo\xc3\xab", "_tessaline", "_udp", "local"}});
  ASSERT_TRUE(wide);
  EXPECT_EQ(*wide, u"Zo\u00eb._tessaline._udp.local");
  EXPECT_EQ(wide->c_str()[wide->size()], u'\0');
  EXPECT_EQ(name_to_wide(DnsName{{"\xf0\x9f\x8e\xa8"}}), std::u16string(u"\U0001F3A8"));
}

TEST(NameToWide, RefusesBytesThatAreNoText) {
  EXPECT_FALSE(name_to_wide(DnsName{{"ipad\xff", "local"}}));
  EXPECT_FALSE(name_to_wide(DnsName{{std::string("ip\0ad", 5), "local"}}));
}

TEST(WideNames, RoundTripAName) {
  const DnsName name{{"studio ipad", "_tessalinelab", "_udp", "local"}};
  auto wide = name_to_wide(name).value();
  wide.push_back(u'\0');
  EXPECT_EQ(name_from_wide(wide), name);
}

} // namespace
} // namespace tessaline::discovery
