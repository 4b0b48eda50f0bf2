/*
 * Pins how the text of a connection error is sorted into a ConnectionIssue, and which page
 * identifier each issue gets. The texts are classified twice, as wireless and as USB, because the
 * flag decides both whether some keywords count and which general issue an unmatched text falls
 * back to. Several texts contain keywords of more than one issue and so fix the order in which the
 * rows are tried.
 */
#include "app/settings/connection_issue.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessaline::settings {
namespace {

using Issue = ConnectionIssue;

TEST(ConnectionIssue, FirstMatchingKeywordRowDecides) {
  struct Case {
    std::string text;
    Issue wireless;
    Issue usb;
  };
  // The order shows in pairs: "access is denied" alone means missing access, but with the code
  // 0x800710DF it means Bluetooth is off, so that code is looked for first. Bluetooth and pairing
  // keywords count for wireless alone, the Apple Devices and iTunes ones for USB alone, and
  // version mismatch and handshake for both. Matching ignores ASCII case.
  const std::vector<Case> cases = {
      {"The Bluetooth Radio Is Off", Issue::BluetoothOff, Issue::UsbConnection},
      {"iPad app Version Mismatch (2 vs 3)", Issue::UpdateRequired, Issue::UpdateRequired},
      {"Access is denied (0x800710DF)", Issue::BluetoothOff, Issue::UsbConnection},
      {"access is denied", Issue::BluetoothAccessRequired, Issue::UsbConnection},
      {"the adapter is TURNED OFF", Issue::BluetoothOff, Issue::UsbConnection},
      {"device powered off", Issue::BluetoothOff, Issue::UsbConnection},
      {"Check that Bluetooth is enabled", Issue::BluetoothOff, Issue::UsbConnection},
      {"operation not allowed", Issue::BluetoothAccessRequired, Issue::UsbConnection},
      {"Access denied by policy", Issue::BluetoothAccessRequired, Issue::UsbConnection},
      {"Unauthorized", Issue::BluetoothAccessRequired, Issue::UsbConnection},
      {"LE is not supported here", Issue::BluetoothUnsupported, Issue::UsbConnection},
      {"unsupported adapter", Issue::BluetoothUnsupported, Issue::UsbConnection},
      {"pairing data is missing", Issue::PairingDataUnavailable, Issue::UsbConnection},
      {"trust store unreadable", Issue::PairingDataUnavailable, Issue::UsbConnection},
      {"Pair again from the iPad", Issue::PairingDataUnavailable, Issue::UsbConnection},
      {"forget it and retry", Issue::PairingDataUnavailable, Issue::UsbConnection},
      {"install Apple Devices first", Issue::BluetoothConnection, Issue::UsbPrerequisite},
      {"iTunes is required", Issue::BluetoothConnection, Issue::UsbPrerequisite},
      {"hello timed out", Issue::Handshake, Issue::Handshake},
      {"HANDSHAKE failed", Issue::Handshake, Issue::Handshake},
      // The keyword group of a row decides before a later row's: version mismatch comes before the handshake.
      {"handshake: version mismatch", Issue::UpdateRequired, Issue::UpdateRequired},
      {"", Issue::BluetoothConnection, Issue::UsbConnection},
      {"something else went wrong", Issue::BluetoothConnection, Issue::UsbConnection},
      // A Kelvin sign for the K: Unicode lowering would make it "k", ASCII lowering leaves it.
      {"HANDSHA\u212AE", Issue::BluetoothConnection, Issue::UsbConnection},
      {"\u00c4PPLE DEVICES", Issue::BluetoothConnection, Issue::UsbConnection},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_connection_issue(c.text, true), c.wireless) << c.text << " (wireless)";
    EXPECT_EQ(classify_connection_issue(c.text, false), c.usb) << c.text << " (USB)";
  }
}

TEST(ConnectionIssue, PageIdentifiers) {
  // The two USB issues share "usbError", so an identifier cannot be turned back into its issue.
  const std::vector<std::pair<Issue, std::string>> ids = {
      {Issue::UpdateRequired, "mismatch"},
      {Issue::BluetoothOff, "poweredOff"},
      {Issue::BluetoothAccessRequired, "unauthorized"},
      {Issue::BluetoothUnsupported, "unsupported"},
      {Issue::Handshake, "handshake"},
      {Issue::PairingDataUnavailable, "pairingData"},
      {Issue::UsbPrerequisite, "usbError"},
      {Issue::UsbConnection, "usbError"},
      {Issue::BluetoothConnection, "bluetoothError"},
  };
  for (const auto& [issue, id] : ids)
    EXPECT_EQ(page_issue_id(issue), id) << static_cast<int>(issue);
  // Codes start at 0 and there are nine issues, so the last is 8. An issue added before it would
  // shift this number.
  EXPECT_EQ(static_cast<int>(Issue::BluetoothConnection), 8) << "the codes keep their order";
}

} // namespace
} // namespace tessaline::settings
