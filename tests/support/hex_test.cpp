/*
 * Checks hex encoding and decoding against fixed bytes, then the two refusals, each by its exact
 * message.
 */
#include "support/hex.hpp"

#include <gtest/gtest.h>

namespace tessaline {
namespace {

TEST(Hex, EncodesLowercaseAndDecodesEitherCase) {
  const std::vector<std::uint8_t> bytes{0x00, 0x01, 0xab, 0xcd, 0xef, 0xff};
  EXPECT_EQ(hex_encode(bytes), "0001abcdefff");
  EXPECT_EQ(hex_decode("0001abcdefff").value(), bytes);
  EXPECT_EQ(hex_decode("0001ABCDEFFF").value(), bytes);
  EXPECT_EQ(hex_decode("").value(), std::vector<std::uint8_t>{});
}

TEST(Hex, RefusesOddLengthAndNonDigits) {
  EXPECT_EQ(hex_decode("abc").error().message, "hex text has an odd number of digits");
  // These texts have even length, so the odd-length check cannot refuse them first; "0x00" shows
  // that no prefix is accepted.
  for (const auto text : {"0g", "0x00", " 0", "0-"})
    EXPECT_EQ(hex_decode(text).error().message, "hex text has a character that is not a hex digit") << text;
}

} // namespace
} // namespace tessaline
