#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"
#include "transport/usb/property_list.hpp"

namespace tessaline::usb {

// The iPad app listens on this port; the multiplexer takes it in network byte order read as a
// little-endian number, so 2347 (0x092B) travels as 11017 (0x2B09).
inline constexpr std::uint16_t ipad_app_port = 2347;
constexpr std::uint16_t usbmux_port_number(std::uint16_t port) {
  return static_cast<std::uint16_t>(((port & 0xFF) << 8) | (port >> 8));
}

inline constexpr std::string_view usbmux_client_version = "Tessaline 0.1";
inline constexpr std::string_view usbmux_program_name = "tessaline-app";
inline constexpr std::uint64_t usbmux_library_version = 3;

// Request bodies in the XML form, keys in the order MessageType, ClientVersionString, ProgName,
// kLibUSBMuxVersion (then DeviceID, PortNumber for a connect). Failures read "could not encode plist: ...".
Result<std::string> encode_list_devices_request();
Result<std::string> encode_connect_request(std::uint32_t device_id, std::uint16_t port = ipad_app_port);

struct MuxDeviceProperties {
  std::string connection_type; // "" when missing
  std::string serial_number;   // "" when missing
  bool operator==(const MuxDeviceProperties&) const = default;
};

struct MuxDevice {
  std::uint32_t device_id = 0;
  MuxDeviceProperties properties;
  bool operator==(const MuxDevice&) const = default;
};

// A listing reply: DeviceList in order (empty when missing). Unknown keys are ignored; a repeated key, a
// value of the wrong type, or an entry without DeviceID or Properties fails with a short reason.
Result<std::vector<MuxDevice>> decode_list_devices_response(const PlistDocument& document);

// A connect reply's Number (0 when missing). Fails with a short reason, shown after "invalid connect result: ".
Result<std::uint32_t> decode_result_response(const PlistDocument& document);

// The key that names a cabled iPad across listings and in the trust store: SHA-256 of the serial's UTF-8
// bytes as 64 lower-case hex characters; "" for an empty serial.
std::string usb_device_key(std::string_view serial_number);

struct UsbDeviceEntry {
  std::string key;
  std::uint32_t device_id = 0;
  bool operator==(const UsbDeviceEntry&) const = default;
};

// Only ConnectionType exactly "USB" is kept; network-attached and unnamed entries are dropped.
std::vector<UsbDeviceEntry> usb_device_entries(std::span<const MuxDevice> devices);

} // namespace tessaline::usb
