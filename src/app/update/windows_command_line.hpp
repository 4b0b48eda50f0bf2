#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tessaline::update {

// The longest path or command Windows takes, in UTF-16 units without the terminating NUL.
inline constexpr std::size_t windows_command_limit = 32766;

// The number of UTF-16 units the UTF-8 text takes (a character beyond U+FFFF takes two).
std::size_t utf16_length(std::string_view utf8);

// One argument in the form the C runtime and CommandLineToArgvW split back into the same text: always in double
// quotes; n backslashes before a quote become 2n + 1 and the quote, n at the end 2n; everything else unchanged.
std::string quote_windows_argument(std::string_view argument);

// Every argument quoted, joined by one space; "NUL in launch argument" when one holds a NUL.
Result<std::string> join_windows_arguments(std::span<const std::string> arguments);

struct LaunchPath {
  std::string text;
  std::size_t utf16_units = 0; // without the terminating NUL
};

// A resolved path made ready to hand to the shell: "NUL in launch path", a leading \\?\ dropped, at most 32766
// UTF-16 units ("launch path exceeds Windows limit").
Result<LaunchPath> make_launch_path(const std::filesystem::path& resolved);

} // namespace tessaline::update
