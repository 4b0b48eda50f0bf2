/*
 * Walks UTF-8 text one character at a time, to cut it at a character boundary or to tell whether
 * it is blank. Both public functions step through decode_one, whose zero length stops them at the
 * first malformed character.
 */
#include "transport/protocol/pairing_text.hpp"

#include <cstdint>

namespace tessaline::protocol {
namespace {

// Decodes one character at `text[at]`; returns its length in bytes, or 0 when it is malformed or cut off.
std::size_t decode_one(std::string_view text, std::size_t at, char32_t& code_point) {
  // The first byte is read before any length check, so the caller must pass an offset inside the
  // text.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, value = lead & 0x1f, minimum = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, value = lead & 0x0f, minimum = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size())
    return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80)
      return 0;
    value = value << 6 | (byte(i) & 0x3f);
  }
  // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800. E2 82 AC gives 0x20AC
  // and passes.
  if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
    return 0;
  code_point = value;
  return length;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

} // namespace

std::size_t utf8_prefix_length(std::string_view text, std::size_t max_bytes) {
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t code_point = 0;
    const std::size_t length = decode_one(text, at, code_point);
    // For characters of 1, 2 and 3 bytes and a limit of 5, the result is 3.
    if (length == 0 || at + length > max_bytes)
      break;
    at += length;
  }
  return at;
}

bool is_blank_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t code_point = 0;
    const std::size_t length = decode_one(text, at, code_point);
    // Malformed input counts as not blank.
    if (length == 0 || !is_white_space(code_point))
      return false;
    at += length;
  }
  return true;
}

} // namespace tessaline::protocol
