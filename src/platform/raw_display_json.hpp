#pragma once

#include <string_view>

#include "platform/display_source.hpp"

namespace tessaline::platform {

// Parses raw display records from their JSON form (docs/displays.md). Unknown members and values of the wrong
// type or range are refused with a message naming the member, so a mistyped fixture cannot pass unnoticed.
Result<RawDisplaySnapshot> parse_raw_displays_json(std::string_view text);

// The desktop assumed when no display records are given: one primary 1920x1080 monitor at 96 dpi.
RawDisplaySnapshot default_raw_displays();

} // namespace tessaline::platform
