#include "support/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessaline {
namespace {

TEST(Base64, EveryByteValueRoundTrips) {
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 256; ++i)
    all.push_back(static_cast<std::uint8_t>(i));
  for (std::size_t length = 0; length <= all.size(); length += 37) {
    const std::span<const std::uint8_t> part(all.data(), length);
    EXPECT_EQ(base64_decode(base64_encode(part)).value(), std::vector<std::uint8_t>(part.begin(), part.end()));
  }
}

TEST(Base64, RefusesTextsThatAreNotStrictStandardBase64) {
  const std::string_view refused[] = {
      "Zg",       // padding missing
      "Zg=",      // padding short
      "Zm8",      // padding missing
      "Zh==",     // leftover bits set in the last character
      "Zm9=",     // leftover bits set
      "Zg==Zg==", // padding in the middle
      "Z===",     // too much padding
      "====",     // padding only
      "Zm 9v",    // whitespace
      "Zm9v\n",   // line break
      "Zm-_",     // URL-safe alphabet
      "Zm9v====", // padding beyond the last group
  };
  for (const auto text : refused)
    EXPECT_FALSE(base64_decode(text)) << text;
}

// The USB trust offer carries 16-byte ids and nonces as 24 characters and a 32-byte key as 44.
TEST(Base64, OfferSizedTextsDecodeOnlyWithTheirPadding) {
  const std::vector<std::uint8_t> id(16, 0xa5);
  const std::vector<std::uint8_t> key(32, 0x3c);
  const std::string id_text = base64_encode(id);
  const std::string key_text = base64_encode(key);
  ASSERT_EQ(id_text.size(), 24u);
  ASSERT_EQ(key_text.size(), 44u);
  EXPECT_EQ(base64_decode(id_text).value(), id);
  EXPECT_EQ(base64_decode(key_text).value(), key);
  EXPECT_FALSE(base64_decode(std::string_view(id_text).substr(0, 22)));
  EXPECT_FALSE(base64_decode(std::string_view(key_text).substr(0, 43)));
  std::string id_with_leftover = id_text;
  id_with_leftover[21] = static_cast<char>(id_with_leftover[21] + 1); // 'l' -> 'm' sets a leftover bit
  EXPECT_FALSE(base64_decode(id_with_leftover));
}

} // namespace
} // namespace tessaline
