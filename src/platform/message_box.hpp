#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessaline::platform {

inline constexpr std::uint32_t mb_okcancel = 0x00000001;
inline constexpr std::uint32_t mb_iconerror = 0x00000010;
inline constexpr std::uint32_t mb_iconinformation = 0x00000040;

// MessageBoxW: shows `text` under `caption` and waits for the user. `owner` is a window's handle, or nothing.
void show_message_box(std::optional<std::uint64_t> owner, std::string_view text, std::string_view caption,
                      std::uint32_t flags);

// The same for a question with OK and Cancel: true only when the user chose OK. `dialog` names the question for
// the desktop's stand-in, which takes its answer from its script under that name; Windows has no use for it.
bool ask_message_box(std::optional<std::uint64_t> owner, std::string_view text, std::string_view caption,
                     std::uint32_t flags, std::string_view dialog);

} // namespace tessaline::platform
