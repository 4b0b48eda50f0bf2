#include "app/settings/connection_issue.hpp"

#include <array>
#include <initializer_list>
#include <string>

#include "app/records/native_language.hpp"

namespace tessaline::settings {
namespace {

enum class Applies { always, wireless, usb };

struct KeywordRow {
  Applies applies;
  std::initializer_list<std::string_view> keywords;
  ConnectionIssue issue;
};

// Tested in this order; the first row with a keyword in the text decides. A radio that is off comes before access:
// Windows' message for it ("0x800710df") may also say that access is denied.
const std::array<KeywordRow, 7> keyword_rows{{
    {Applies::always, {"version mismatch"}, ConnectionIssue::UpdateRequired},
    {Applies::wireless,
     {"turned off", "radio is off", "powered off", "0x800710df", "check that bluetooth is enabled"},
     ConnectionIssue::BluetoothOff},
    {Applies::wireless,
     {"not allowed", "access denied", "access is denied", "unauthorized"},
     ConnectionIssue::BluetoothAccessRequired},
    {Applies::wireless, {"not supported", "unsupported"}, ConnectionIssue::BluetoothUnsupported},
    {Applies::wireless,
     {"pairing data", "trust store", "pair again", "forget it"},
     ConnectionIssue::PairingDataUnavailable},
    {Applies::usb, {"apple devices", "itunes"}, ConnectionIssue::UsbPrerequisite},
    {Applies::always, {"handshake", "hello"}, ConnectionIssue::Handshake},
}};

// Only "A" to "Z" change: bytes of multi-byte UTF-8 sequences stay as they are, so a keyword spelled with letters
// from outside ASCII never matches.
std::string lower_ascii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

} // namespace

ConnectionIssue classify_connection_issue(std::string_view text, bool wireless) {
  const std::string lowered = lower_ascii(text);
  for (const auto& row : keyword_rows) {
    if ((row.applies == Applies::wireless && !wireless) || (row.applies == Applies::usb && wireless))
      continue;
    for (const std::string_view keyword : row.keywords) {
      if (lowered.find(keyword) != std::string::npos)
        return row.issue;
    }
  }
  return wireless ? ConnectionIssue::BluetoothConnection : ConnectionIssue::UsbConnection;
}

std::string_view page_issue_id(ConnectionIssue issue) {
  switch (issue) {
  case ConnectionIssue::UpdateRequired:
    return "mismatch";
  case ConnectionIssue::BluetoothOff:
    return "poweredOff";
  case ConnectionIssue::BluetoothAccessRequired:
    return "unauthorized";
  case ConnectionIssue::BluetoothUnsupported:
    return "unsupported";
  case ConnectionIssue::Handshake:
    return "handshake";
  case ConnectionIssue::PairingDataUnavailable:
    return "pairingData";
  case ConnectionIssue::UsbPrerequisite:
  case ConnectionIssue::UsbConnection:
    return "usbError";
  case ConnectionIssue::BluetoothConnection:
    break;
  }
  return "bluetoothError";
}

std::string_view usb_driver_hint() {
  return records::pick_localized_text(usb_driver_hint_english, usb_driver_hint_chinese);
}

} // namespace tessaline::settings
