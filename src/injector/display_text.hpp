#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaline::injector {

// Field capacities, in UTF-16 units, of the Windows structures display texts come from.
inline constexpr std::size_t kGdiDeviceNameUnits = 32;
inline constexpr std::size_t kFriendlyNameUnits = 64;
inline constexpr std::size_t kDeviceTextUnits = 128; // device strings, device ids and device paths

// A fixed-size UTF-16 field as text: read up to its first NUL or its capacity, decoded with every unpaired
// surrogate replaced by U+FFFD, trimmed of Unicode white space at both ends.
std::string wide_to_trimmed_string(std::u16string_view field, std::size_t capacity);

// The text without Unicode white space (the White_Space property) at either end.
std::string_view trim_unicode_white_space(std::string_view text);

std::string ascii_lower(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

} // namespace tessaline::injector
