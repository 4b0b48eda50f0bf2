#pragma once

#include <cstdint>
#include <string_view>

namespace tessaline::platform {

// The shell's answer to opening a link, in ShellExecuteW's terms: a value above 32 means the link was handed to an
// application; 31 means no application is associated with it; anything else of 32 or less is another failure.
inline constexpr std::uint32_t link_open_no_association = 31;
inline constexpr std::uint32_t link_open_failed = 2;
inline constexpr std::uint32_t link_open_succeeded = 42;

// Asks the desktop to open `link` ("open" verb, shown normally, no owner window). The caller decides which links
// may reach this.
//
// On Linux: when TESSALINE_LINK_LOG names a file, the link is appended to it as one line and counts as opened (tests
// and scripts set it). Otherwise xdg-open runs with the link as its only argument, without a shell, and its exit
// gives the answer: 0 opened, 3 (no tool for the link) no association, anything else a failure.
std::uint32_t open_link(std::string_view link);

} // namespace tessaline::platform
