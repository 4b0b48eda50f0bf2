#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaline {

// Appends one Unicode scalar value as UTF-8; callers replace invalid code points before calling.
void append_utf8(std::string& out, std::uint32_t code);

// What stands at one position of a text, by the rules of Unicode's well-formed UTF-8 table (no overlong forms,
// no surrogates, nothing above U+10FFFF).
struct Utf8Step {
  std::size_t valid = 0; // length of the well-formed sequence there, 0 when ill-formed
  std::size_t bad = 0;   // when ill-formed: how many bytes make up the bad part (0: cut off by the end)
};
Utf8Step utf8_step(std::string_view text, std::size_t at);

// Whole-text check by the same rules.
bool is_valid_utf8(std::string_view text);

// Conversions for the system's UTF-16 texts; nothing for a text that is not well-formed (ill-formed UTF-8, or an
// unpaired surrogate) rather than a silently repaired one.
std::optional<std::u16string> utf8_to_utf16(std::string_view text);
std::optional<std::string> utf16_to_utf8(std::u16string_view text);

} // namespace tessaline
