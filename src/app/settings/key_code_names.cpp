#include "app/settings/key_code_names.hpp"

#include <array>
#include <string_view>

namespace tessaline::settings {
namespace {

enum class Compared { scan_code, virtual_key };

struct KeyRow {
  Compared compared;
  std::uint16_t code;
  std::string_view name;
};

// In this order: the first matching row names the key. Num Lock, the keypad's equals key, Print Screen and Pause
// are told by their virtual keys, as their scan codes differ between keyboards or clash with other keys'.
constexpr std::array<KeyRow, 64> key_rows{{
    {Compared::scan_code, 0x0001, "Escape"},
    {Compared::scan_code, 0x000C, "Minus"},
    {Compared::scan_code, 0x000D, "Equal"},
    {Compared::scan_code, 0x000E, "Backspace"},
    {Compared::scan_code, 0x000F, "Tab"},
    {Compared::scan_code, 0x001A, "BracketLeft"},
    {Compared::scan_code, 0x001B, "BracketRight"},
    {Compared::scan_code, 0x001C, "Enter"},
    {Compared::scan_code, 0x0027, "Semicolon"},
    {Compared::scan_code, 0x0028, "Quote"},
    {Compared::scan_code, 0x0029, "Backquote"},
    {Compared::scan_code, 0x002B, "Backslash"},
    {Compared::scan_code, 0x0033, "Comma"},
    {Compared::scan_code, 0x0034, "Period"},
    {Compared::scan_code, 0x0035, "Slash"},
    {Compared::scan_code, 0x0037, "NumpadMultiply"},
    {Compared::scan_code, 0x0039, "Space"},
    {Compared::scan_code, 0x003A, "CapsLock"},
    {Compared::virtual_key, 0x0090, "NumLock"},
    {Compared::scan_code, 0x0046, "ScrollLock"},
    {Compared::scan_code, 0x004A, "NumpadSubtract"},
    {Compared::scan_code, 0x004E, "NumpadAdd"},
    {Compared::scan_code, 0x0053, "NumpadDecimal"},
    {Compared::scan_code, 0x0056, "IntlBackslash"},
    {Compared::scan_code, 0x0073, "IntlRo"},
    {Compared::scan_code, 0x007D, "IntlYen"},
    {Compared::scan_code, 0x0079, "Convert"},
    {Compared::scan_code, 0x007B, "NonConvert"},
    {Compared::scan_code, 0x0070, "KanaMode"},
    {Compared::scan_code, 0x007E, "NumpadComma"},
    {Compared::scan_code, 0xE01C, "NumpadEnter"},
    {Compared::scan_code, 0xE035, "NumpadDivide"},
    {Compared::virtual_key, 0x0092, "NumpadEqual"},
    {Compared::virtual_key, 0x002C, "PrintScreen"},
    {Compared::virtual_key, 0x0013, "Pause"},
    {Compared::scan_code, 0xE047, "Home"},
    {Compared::scan_code, 0xE048, "ArrowUp"},
    {Compared::scan_code, 0xE049, "PageUp"},
    {Compared::scan_code, 0xE04B, "ArrowLeft"},
    {Compared::scan_code, 0xE04D, "ArrowRight"},
    {Compared::scan_code, 0xE04F, "End"},
    {Compared::scan_code, 0xE050, "ArrowDown"},
    {Compared::scan_code, 0xE051, "PageDown"},
    {Compared::scan_code, 0xE052, "Insert"},
    {Compared::scan_code, 0xE053, "Delete"},
    {Compared::scan_code, 0xE05D, "ContextMenu"},
    {Compared::scan_code, 0xE020, "AudioVolumeMute"},
    {Compared::scan_code, 0xE02E, "AudioVolumeDown"},
    {Compared::scan_code, 0xE030, "AudioVolumeUp"},
    {Compared::scan_code, 0xE010, "MediaTrackPrevious"},
    {Compared::scan_code, 0xE019, "MediaTrackNext"},
    {Compared::scan_code, 0xE022, "MediaPlayPause"},
    {Compared::scan_code, 0xE024, "MediaStop"},
    {Compared::scan_code, 0xE032, "BrowserHome"},
    {Compared::scan_code, 0xE065, "BrowserSearch"},
    {Compared::scan_code, 0xE066, "BrowserFavorites"},
    {Compared::scan_code, 0xE067, "BrowserRefresh"},
    {Compared::scan_code, 0xE068, "BrowserStop"},
    {Compared::scan_code, 0xE069, "BrowserForward"},
    {Compared::scan_code, 0xE06A, "BrowserBack"},
    {Compared::scan_code, 0xE06B, "LaunchApp1"},
    {Compared::scan_code, 0xE06C, "LaunchMail"},
    {Compared::scan_code, 0xE06D, "LaunchMediaPlayer"},
    {Compared::scan_code, 0xE021, "LaunchApp2"},
}};

// Scan codes of the US layout's letter rows, from their first key on.
struct LetterRow {
  std::uint16_t first;
  std::string_view letters;
};
constexpr std::array<LetterRow, 3> letter_rows{{{0x10, "QWERTYUIOP"}, {0x1E, "ASDFGHJKL"}, {0x2C, "ZXCVBNM"}}};

// The keypad's digits by scan code without the extended prefix (with it they are the arrow and page keys).
struct KeypadDigit {
  std::uint16_t scan_code;
  char digit;
};
constexpr std::array<KeypadDigit, 10> keypad_digits{{{0x47, '7'},
                                                     {0x48, '8'},
                                                     {0x49, '9'},
                                                     {0x4B, '4'},
                                                     {0x4C, '5'},
                                                     {0x4D, '6'},
                                                     {0x4F, '1'},
                                                     {0x50, '2'},
                                                     {0x51, '3'},
                                                     {0x52, '0'}}};

constexpr std::uint16_t vk_f1 = 112;
constexpr std::uint16_t vk_f24 = 135;

} // namespace

std::optional<std::string> key_code_name(std::uint16_t scan_code, std::uint16_t virtual_key) {
  if (virtual_key >= vk_f1 && virtual_key <= vk_f24)
    return "F" + std::to_string(virtual_key - vk_f1 + 1);
  for (const auto& row : key_rows) {
    if ((row.compared == Compared::virtual_key ? virtual_key : scan_code) == row.code)
      return std::string(row.name);
  }
  for (const auto& row : letter_rows) {
    if (scan_code >= row.first && scan_code < row.first + row.letters.size())
      return std::string("Key") + row.letters[scan_code - row.first];
  }
  for (const auto& key : keypad_digits) {
    if (scan_code == key.scan_code)
      return std::string("Numpad") + key.digit;
  }
  // The top row: 0x02 to 0x0A are 1 to 9, 0x0B is 0.
  if (scan_code >= 0x02 && scan_code <= 0x0B)
    return std::string("Digit") + static_cast<char>(scan_code == 0x0B ? '0' : '0' + (scan_code - 0x01));
  return std::nullopt;
}

} // namespace tessaline::settings
