/*
 * Converts bytes to hex text and back, with the decoder giving up at the first pair that is not
 * two hex digits.
 */
#include "support/hex.hpp"

namespace tessaline {
namespace {

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0f]);
  }
  return text;
}

Result<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
  // Tested first so that text[i + 1] stays in range in the loop below.
  if (text.size() % 2 != 0)
    return fail("hex text has an odd number of digits");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_digit_value(text[i]);
    const int low = hex_digit_value(text[i + 1]);
    // The -1 of a bad digit must be caught before the two halves are combined.
    if (high < 0 || low < 0)
      return fail("hex text has a character that is not a hex digit");
    // The first digit is the high half: "7f" gives 7 << 4 | 15 = 127.
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

} // namespace tessaline
