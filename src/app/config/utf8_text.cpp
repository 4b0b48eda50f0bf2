#include "app/config/utf8_text.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace tessaline::config {
namespace {

struct Scan {
  std::size_t valid = 0; // length of the well-formed sequence at the position, 0 when ill-formed
  std::size_t bad = 0;   // when ill-formed: how many bytes make up the bad part (0: cut off by the end)
};

// Looks at the sequence starting at `i` by the rules of Unicode's well-formed UTF-8 table.
Scan scan(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t first = byte(i);
  if (first < 0x80)
    return {1, 0};
  std::size_t width = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  if (first >= 0xC2 && first <= 0xDF) {
    width = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    width = 3;
    if (first == 0xE0)
      low = 0xA0;
    if (first == 0xED)
      high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    width = 4;
    if (first == 0xF0)
      low = 0x90;
    if (first == 0xF4)
      high = 0x8F;
  } else {
    return {0, 1};
  }
  for (std::size_t k = 1; k < width; ++k) {
    if (i + k >= s.size())
      return {0, 0};
    std::uint8_t next = byte(i + k);
    bool fits = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
    if (!fits)
      return {0, k};
  }
  return {width, 0};
}

} // namespace

std::optional<std::string> utf8_error(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    auto found = scan(bytes, i);
    if (found.valid > 0) {
      i += found.valid;
      continue;
    }
    if (found.bad == 0)
      return fmt::format("incomplete utf-8 byte sequence from index {}", i);
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", found.bad, i);
  }
  return std::nullopt;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto found = scan(bytes, i);
    if (found.valid > 0) {
      text.append(bytes.substr(i, found.valid));
      i += found.valid;
      continue;
    }
    text.append("\xEF\xBF\xBD");
    // A sequence cut off by the end is one replacement for all that is left.
    i = found.bad == 0 ? bytes.size() : i + found.bad;
  }
  return text;
}

} // namespace tessaline::config
