#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessaline::protocol {

// A key to press: a set-1 scan code as Windows reports it (extended keys carry 0xE0 in the high
// byte, so Home is 0xE047) or a Windows virtual-key code.
struct KeyCode {
  enum class Kind { ScanCode, VirtualKey };
  Kind kind;
  std::uint16_t value;
  bool operator==(const KeyCode&) const = default;
};

// The key of a W3C UI Events `code` name ("KeyA", "Digit0", "F24", "Home", ...), matched exactly and
// case-sensitively; modifiers are not keys here. Nothing for an unknown name.
std::optional<KeyCode> key_code_from_name(std::string_view name);

} // namespace tessaline::protocol
