#pragma once

#include <cstdint>
#include <string_view>

#include "support/result.hpp"

namespace tessaline::platform {

// Window messages this code posts or listens for, with Windows' numbers.
inline constexpr std::uint64_t wm_wininichange = 0x001A;
inline constexpr std::uint64_t wm_displaychange = 0x007E;
inline constexpr std::uint64_t wm_powerbroadcast = 0x0218;
inline constexpr std::uint64_t wm_wtssession_change = 0x02B1;
inline constexpr std::uint64_t wm_dpichanged = 0x02E0;

struct WindowMessage {
  std::uint64_t message = 0;
  std::uint64_t wparam = 0;
  std::uint64_t lparam = 0;
  bool operator==(const WindowMessage&) const = default;
};

// Posts a message to the live window of `window_class` without waiting for it to be handled. False when no such
// window exists (nothing was sent).
Result<bool> post_window_message(std::string_view window_class, const WindowMessage& message);

// True when a window of `window_class` is alive.
bool window_exists(std::string_view window_class);

} // namespace tessaline::platform
