#include "transport/protocol/key_names.hpp"

#include <array>
#include <charconv>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace tessaline::protocol {

namespace {

constexpr KeyCode scan(std::uint16_t value) { return KeyCode{KeyCode::Kind::ScanCode, value}; }
constexpr KeyCode virtual_key(std::uint16_t value) { return KeyCode{KeyCode::Kind::VirtualKey, value}; }

constexpr std::array<std::uint16_t, 26> letter_scan_codes = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
constexpr std::array<std::uint16_t, 10> numpad_scan_codes = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};

constexpr std::array<std::pair<std::string_view, KeyCode>, 64> named_keys = {{
    {"Escape", scan(1)},
    {"Minus", scan(12)},
    {"Equal", scan(13)},
    {"Backspace", scan(14)},
    {"Tab", scan(15)},
    {"BracketLeft", scan(26)},
    {"BracketRight", scan(27)},
    {"Enter", scan(28)},
    {"Semicolon", scan(39)},
    {"Quote", scan(40)},
    {"Backquote", scan(41)},
    {"Backslash", scan(43)},
    {"Comma", scan(51)},
    {"Period", scan(52)},
    {"Slash", scan(53)},
    {"NumpadMultiply", scan(55)},
    {"Space", scan(57)},
    {"CapsLock", scan(58)},
    {"NumLock", virtual_key(144)},
    {"ScrollLock", scan(70)},
    {"NumpadSubtract", scan(74)},
    {"NumpadAdd", scan(78)},
    {"NumpadDecimal", scan(83)},
    {"IntlBackslash", scan(86)},
    {"IntlRo", scan(115)},
    {"IntlYen", scan(125)},
    {"Convert", scan(121)},
    {"NonConvert", scan(123)},
    {"KanaMode", scan(112)},
    {"NumpadComma", scan(126)},
    {"NumpadEnter", scan(0xE01C)},
    {"NumpadDivide", scan(0xE035)},
    {"NumpadEqual", virtual_key(146)},
    {"PrintScreen", virtual_key(44)},
    {"Pause", virtual_key(19)},
    {"Home", scan(0xE047)},
    {"ArrowUp", scan(0xE048)},
    {"PageUp", scan(0xE049)},
    {"ArrowLeft", scan(0xE04B)},
    {"ArrowRight", scan(0xE04D)},
    {"End", scan(0xE04F)},
    {"ArrowDown", scan(0xE050)},
    {"PageDown", scan(0xE051)},
    {"Insert", scan(0xE052)},
    {"Delete", scan(0xE053)},
    {"ContextMenu", scan(0xE05D)},
    {"AudioVolumeMute", scan(0xE020)},
    {"AudioVolumeDown", scan(0xE02E)},
    {"AudioVolumeUp", scan(0xE030)},
    {"MediaTrackPrevious", scan(0xE010)},
    {"MediaTrackNext", scan(0xE019)},
    {"MediaPlayPause", scan(0xE022)},
    {"MediaStop", scan(0xE024)},
    {"BrowserHome", scan(0xE032)},
    {"BrowserSearch", scan(0xE065)},
    {"BrowserFavorites", scan(0xE066)},
    {"BrowserRefresh", scan(0xE067)},
    {"BrowserStop", scan(0xE068)},
    {"BrowserForward", scan(0xE069)},
    {"BrowserBack", scan(0xE06A)},
    {"LaunchApp1", scan(0xE06B)},
    {"LaunchMail", scan(0xE06C)},
    {"LaunchMediaPlayer", scan(0xE06D)},
    {"LaunchApp2", scan(0xE021)},
}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// F1..F24, written exactly as the number prints (no sign, no leading zero).
std::optional<KeyCode> function_key(std::string_view name) {
  std::string_view digits = name.substr(1);
  if (!digits.empty() && digits.front() == '+')
    digits.remove_prefix(1);
  unsigned number = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc{} || end != digits.data() + digits.size())
    return std::nullopt;
  if (number < 1 || number > 24)
    return std::nullopt;
  if (fmt::format("F{}", number) != name)
    return std::nullopt;
  return virtual_key(static_cast<std::uint16_t>(111 + number));
}

} // namespace

std::optional<KeyCode> key_code_from_name(std::string_view name) {
  if (name.size() == 4 && name.starts_with("Key") && name[3] >= 'A' && name[3] <= 'Z')
    return scan(letter_scan_codes[static_cast<std::size_t>(name[3] - 'A')]);
  if (name.size() == 6 && name.starts_with("Digit") && is_digit(name[5]))
    return scan(name[5] == '0' ? 11 : static_cast<std::uint16_t>(name[5] - '1' + 2));
  if (name.size() == 7 && name.starts_with("Numpad") && is_digit(name[6]))
    return scan(numpad_scan_codes[static_cast<std::size_t>(name[6] - '0')]);
  if (name.size() >= 2 && name.front() == 'F' && (is_digit(name[1]) || name[1] == '+')) {
    if (auto key = function_key(name))
      return key;
  }
  for (const auto& [key_name, code] : named_keys)
    if (key_name == name)
      return code;
  return std::nullopt;
}

} // namespace tessaline::protocol
