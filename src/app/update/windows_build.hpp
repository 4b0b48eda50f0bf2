#pragma once

#include <cstdint>
#include <string_view>

#include "support/result.hpp"

namespace tessaline::update {

// The build number as stored: the text up to its first NUL, an optional leading '+', then decimal digits that fit
// 32 bits. An empty text, a lone sign, any other character or an overflow fails.
Result<std::uint32_t> parse_windows_build(std::string_view text);

// The running system's build number, for the manifest's minimum-build rule.
Result<std::uint32_t> read_windows_build();

} // namespace tessaline::update
