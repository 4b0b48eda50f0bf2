#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tessaline {

// Lowercase hexadecimal, two digits per byte.
std::string hex_encode(std::span<const std::uint8_t> bytes);

// Accepts an even number of digits in either case; anything else (spaces, prefixes, odd length) is refused.
Result<std::vector<std::uint8_t>> hex_decode(std::string_view text);

} // namespace tessaline
