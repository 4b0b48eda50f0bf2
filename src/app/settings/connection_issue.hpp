#pragma once

#include <cstdint>
#include <string_view>

namespace tessaline::settings {

// What a transport or device error means for the user, as the page explains it. The values keep their order: the
// number is the issue's code.
enum class ConnectionIssue : std::uint8_t {
  UpdateRequired,
  BluetoothOff,
  BluetoothAccessRequired,
  BluetoothUnsupported,
  Handshake,
  PairingDataUnavailable,
  UsbPrerequisite,
  UsbConnection,
  BluetoothConnection,
};

// Sorts an error text by keywords, compared after lowering ASCII letters only: the wireless keyword set when
// `wireless` is true, the cable's otherwise. A text nothing matches is a Bluetooth or a USB connection issue.
ConnectionIssue classify_connection_issue(std::string_view text, bool wireless);

// The identifier the page knows the issue by ("mismatch", "poweredOff", …); both USB issues are "usbError".
std::string_view page_issue_id(ConnectionIssue issue);

// The hint shown with UsbPrerequisite under the page's key "usbDriverHint", in both languages and in the user's.
inline constexpr std::string_view usb_driver_hint_key = "usbDriverHint";
inline constexpr std::string_view usb_driver_hint_english = "Install Apple Devices to connect over USB-C.";
inline constexpr std::string_view usb_driver_hint_chinese = "安装 Apple 设备以通过 USB-C 连接。";
std::string_view usb_driver_hint();

} // namespace tessaline::settings
