#pragma once

#include <cstdint>
#include <string>

namespace tessaline {

// Appends one Unicode scalar value as UTF-8; callers replace invalid code points before calling.
void append_utf8(std::string& out, std::uint32_t code);

}  // namespace tessaline
