#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tessaline {

// Standard Base64 (RFC 4648 section 4) with padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Strict standard Base64: the length is a multiple of four, padding is present, only the last one or two characters
// may be '=', no whitespace or URL-safe alphabet, and the bits a short final group leaves over must be zero.
// A strict reader is what lets two peers agree that a text names exactly one byte string.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

} // namespace tessaline
