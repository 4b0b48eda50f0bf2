#include "app/settings/key_code_names.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessaline::settings {
namespace {

struct Row {
  bool by_virtual_key;
  std::uint16_t code;
  std::string name;
};

// The key table row by row, as the page's recorded shortcuts name the keys.
const std::vector<Row> table = {
    {false, 0x0001, "Escape"},
    {false, 0x000C, "Minus"},
    {false, 0x000D, "Equal"},
    {false, 0x000E, "Backspace"},
    {false, 0x000F, "Tab"},
    {false, 0x001A, "BracketLeft"},
    {false, 0x001B, "BracketRight"},
    {false, 0x001C, "Enter"},
    {false, 0x0027, "Semicolon"},
    {false, 0x0028, "Quote"},
    {false, 0x0029, "Backquote"},
    {false, 0x002B, "Backslash"},
    {false, 0x0033, "Comma"},
    {false, 0x0034, "Period"},
    {false, 0x0035, "Slash"},
    {false, 0x0037, "NumpadMultiply"},
    {false, 0x0039, "Space"},
    {false, 0x003A, "CapsLock"},
    {true, 0x0090, "NumLock"},
    {false, 0x0046, "ScrollLock"},
    {false, 0x004A, "NumpadSubtract"},
    {false, 0x004E, "NumpadAdd"},
    {false, 0x0053, "NumpadDecimal"},
    {false, 0x0056, "IntlBackslash"},
    {false, 0x0073, "IntlRo"},
    {false, 0x007D, "IntlYen"},
    {false, 0x0079, "Convert"},
    {false, 0x007B, "NonConvert"},
    {false, 0x0070, "KanaMode"},
    {false, 0x007E, "NumpadComma"},
    {false, 0xE01C, "NumpadEnter"},
    {false, 0xE035, "NumpadDivide"},
    {true, 0x0092, "NumpadEqual"},
    {true, 0x002C, "PrintScreen"},
    {true, 0x0013, "Pause"},
    {false, 0xE047, "Home"},
    {false, 0xE048, "ArrowUp"},
    {false, 0xE049, "PageUp"},
    {false, 0xE04B, "ArrowLeft"},
    {false, 0xE04D, "ArrowRight"},
    {false, 0xE04F, "End"},
    {false, 0xE050, "ArrowDown"},
    {false, 0xE051, "PageDown"},
    {false, 0xE052, "Insert"},
    {false, 0xE053, "Delete"},
    {false, 0xE05D, "ContextMenu"},
    {false, 0xE020, "AudioVolumeMute"},
    {false, 0xE02E, "AudioVolumeDown"},
    {false, 0xE030, "AudioVolumeUp"},
    {false, 0xE010, "MediaTrackPrevious"},
    {false, 0xE019, "MediaTrackNext"},
    {false, 0xE022, "MediaPlayPause"},
    {false, 0xE024, "MediaStop"},
    {false, 0xE032, "BrowserHome"},
    {false, 0xE065, "BrowserSearch"},
    {false, 0xE066, "BrowserFavorites"},
    {false, 0xE067, "BrowserRefresh"},
    {false, 0xE068, "BrowserStop"},
    {false, 0xE069, "BrowserForward"},
    {false, 0xE06A, "BrowserBack"},
    {false, 0xE06B, "LaunchApp1"},
    {false, 0xE06C, "LaunchMail"},
    {false, 0xE06D, "LaunchMediaPlayer"},
    {false, 0xE021, "LaunchApp2"},
};

// A virtual key of no row and no function key, for rows compared by scan code; a scan code of no rule, for rows
// compared by virtual key.
constexpr std::uint16_t plain_vk = 0x41;
constexpr std::uint16_t plain_scan = 0x005F;

TEST(KeyCodeNames, EveryRowOfTheTable) {
  ASSERT_EQ(table.size(), 64u);
  for (const auto& row : table) {
    const auto name = row.by_virtual_key ? key_code_name(plain_scan, row.code) : key_code_name(row.code, plain_vk);
    EXPECT_EQ(name, row.name) << std::hex << row.code;
  }
}

TEST(KeyCodeNames, RulesInTheirOrder) {
  struct Case {
    std::uint16_t scan;
    std::uint16_t vk;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases = {
      {0x1C, 124, "F13"}, // a function key wins over every row
      {0x10, 112, "F1"},
      {0xE047, 135, "F24"},
      {0x01, 111, "Escape"}, // 111 is no function key
      {0x01, 136, "Escape"},
      {0x10, 0x41, "KeyQ"}, // whatever letter the layout puts there
      {0x19, 0x50, "KeyP"},
      {0x1E, 0x51, "KeyA"},
      {0x26, 0x4C, "KeyL"},
      {0x2C, 0x57, "KeyZ"},
      {0x32, 0x4D, "KeyM"},
      {0x47, 0x24, "Numpad7"}, // without the extended prefix: the keypad
      {0x52, 0x2D, "Numpad0"},
      {0x4C, 0x0C, "Numpad5"},
      {0xE047, 0x24, "Home"},
      {0x1C, 0x0D, "Enter"},
      {0xE01C, 0x0D, "NumpadEnter"},
      {0x02, 0x31, "Digit1"},
      {0x0A, 0x39, "Digit9"},
      {0x0B, 0x30, "Digit0"},
      {0x45, 0x90, "NumLock"}, // by its virtual key
      {0xE045, 0x90, "NumLock"},
      {0x46, 0x91, "ScrollLock"}, // by its scan code
      {0xE046, 0x03, std::nullopt},
      {0xE11D, 0x13, "Pause"}, // by virtual key, whatever the scan code
      {0x45, 0x13, "Pause"},
      {0xE037, 0x2C, "PrintScreen"},
      {0x54, 0x2C, "PrintScreen"},
      {0x59, 0x92, "NumpadEqual"},
      {0x2A, 0xA0, std::nullopt},   // left Shift
      {0x36, 0xA1, std::nullopt},   // right Shift
      {0x1D, 0xA2, std::nullopt},   // left Control
      {0xE01D, 0xA3, std::nullopt}, // right Control
      {0x38, 0xA4, std::nullopt},   // left Alt
      {0xE038, 0xA5, std::nullopt}, // right Alt
      {0xE05B, 0x5B, std::nullopt}, // left Windows key
      {0xE05C, 0x5C, std::nullopt}, // right Windows key
      {0x00, 0x00, std::nullopt},
      {0x1F5, 0xFF, std::nullopt},
      {0xE110, 0x00, std::nullopt}, // bits above the extended prefix name no key of the table
      {0x100F, 0x00, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(key_code_name(c.scan, c.vk), c.name) << std::hex << c.scan << " " << c.vk;
}

} // namespace
} // namespace tessaline::settings
