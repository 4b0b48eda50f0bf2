#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaline::config {

// Nothing when `bytes` is well-formed UTF-8, else the reader's text, such as
// "invalid utf-8 sequence of 1 bytes from index 3" or "incomplete utf-8 byte sequence from index 5".
std::optional<std::string> utf8_error(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

} // namespace tessaline::config
