#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessaline::platform {

inline constexpr std::uint32_t mb_iconerror = 0x00000010;

// MessageBoxW: shows `text` under `caption` and waits for the user. `owner` is a window's handle, or nothing.
void show_message_box(std::optional<std::uint64_t> owner, std::string_view text, std::string_view caption,
                      std::uint32_t flags);

} // namespace tessaline::platform
