#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessaline::settings {

// The key's name as a web page's KeyboardEvent.code gives it ("KeyA", "Digit1", "Escape", "NumpadEnter"), for a key
// recorded into a Pencil shortcut; nothing for a modifier or a key without a name. `scan_code` is the hardware scan
// code with 0xE000 added for an extended key, `virtual_key` the Windows virtual-key code. Letters and digits are
// named by their place on the US layout whatever layout is active.
std::optional<std::string> key_code_name(std::uint16_t scan_code, std::uint16_t virtual_key);

} // namespace tessaline::settings
