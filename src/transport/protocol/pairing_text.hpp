#pragma once

#include <cstddef>
#include <string_view>

namespace tessaline::protocol {

// The length of the longest prefix of `text` made of whole, well-formed UTF-8 characters (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF) that fits in `max_bytes`.
std::size_t utf8_prefix_length(std::string_view text, std::size_t max_bytes);

// True when the text is empty or made only of Unicode White_Space characters. `text` must be valid UTF-8.
bool is_blank_utf8(std::string_view text);

} // namespace tessaline::protocol
