/*
 * Converts bytes to padded Base64 and back, three bytes to four characters. Encoding indexes the
 * alphabet directly; decoding uses a reverse table built from that same alphabet at compile time,
 * so the two cannot disagree. Malformed text gives an error, not the bytes decoded so far.
 */
#include "support/base64.hpp"

#include <array>

namespace tessaline {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_reverse_table() {
  std::array<std::int8_t, 256> table{};
  // -1 marks every byte outside the alphabet, '=' included, so padding anywhere but the end fails
  // as an unexpected character.
  table.fill(-1);
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr auto reverse_table = make_reverse_table();

} // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    text.push_back(alphabet[group >> 18 & 0x3f]);
    text.push_back(alphabet[group >> 12 & 0x3f]);
    text.push_back(alphabet[group >> 6 & 0x3f]);
    text.push_back(alphabet[group & 0x3f]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    text.push_back(alphabet[group >> 18 & 0x3f]);
    text.push_back(alphabet[group >> 12 & 0x3f]);
    text.append("==");
  } else if (rest == 2) {
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8;
    text.push_back(alphabet[group >> 18 & 0x3f]);
    text.push_back(alphabet[group >> 12 & 0x3f]);
    text.push_back(alphabet[group >> 6 & 0x3f]);
    text.push_back('=');
  }
  return text;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0)
    return fail("invalid Base64 text: length is not a multiple of four");
  std::size_t padding = 0;
  // Non-empty text has at least four characters after the length check, so size() - 2 stays in
  // range.
  if (!text.empty() && text.back() == '=')
    padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t data_chars = text.size() - padding;

  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t accumulator = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_chars; ++i) {
    const std::int8_t value = reverse_table[static_cast<unsigned char>(text[i])];
    if (value < 0)
      return fail("invalid Base64 text: unexpected character");
    // At most 6 bits are still unread before the shift, so the 24-bit mask drops only bits already
    // written out.
    accumulator = (accumulator << 6 | static_cast<std::uint32_t>(value)) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // For "TQ==", 19 << 6 | 16 = 1232 holds 12 bits; shifting out 4 gives 77, 'M', and the 4
      // left over are zero.
      bytes.push_back(static_cast<std::uint8_t>(accumulator >> bits & 0xff));
    }
  }
  // One '=' leaves 2 bits over, two leave 4: they must be zero, or two texts would name the same bytes.
  if (bits > 0 && (accumulator & ((1u << bits) - 1)) != 0)
    return fail("invalid Base64 text: leftover bits are set");
  return bytes;
}

} // namespace tessaline
