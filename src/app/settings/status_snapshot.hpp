#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/records/published_update_state.hpp"
#include "app/records/request_time.hpp"
#include "transport/protocol/device_info.hpp"

namespace tessaline::settings {

// The settings window's own reading of the receiver's status.json: what it shows and acts on, with the defaults a
// missing key gets. Texts stay texts where the receiver holds enumerations ("USB", "Wi-Fi", "Bluetooth").

// How far an iPad on the cable has come.
enum class UsbAttachedState : std::uint8_t { waitingForApp, connecting, disconnected };

struct UsbAttachedSnapshot {
  std::string id;
  std::string name;
  UsbAttachedState state = UsbAttachedState::waitingForApp;
  bool operator==(const UsbAttachedSnapshot&) const = default;
};

// One iPad of the discovered or paired list.
struct SettingsDeviceSnapshot {
  std::string id;
  std::string name;
  bool trusted = false;
  std::optional<std::int16_t> rssi;
  bool busy = false;
  bool wired = false;
  std::optional<UsbAttachedState> wired_state; // JSON "wiredState", left out by the receiver when there is none
  bool operator==(const SettingsDeviceSnapshot&) const = default;
};

// The answer to the latest forget request: the stamp of the request it answers, and the receiver's error, absent
// when the iPad was forgotten.
struct ForgetResult {
  records::RequestTime request;
  std::optional<std::string> error;
  bool operator==(const ForgetResult&) const = default;
};

// A change of transport worth telling the user; `previous` and `current` only for Changed.
struct TransportNoticeKind {
  enum class Kind : std::uint8_t { SwitchedToUsb, ContinuedOverBluetooth, Changed };
  Kind kind = Kind::SwitchedToUsb;
  std::string previous;
  std::string current;
  bool operator==(const TransportNoticeKind&) const = default;
};

// The iPad's drawing surface. A dimension the receiver could only write as null (not a finite number) reads as NaN,
// which no region fitting uses.
struct SurfaceSize {
  double width = 0;
  double height = 0;
};

struct SettingsStatusSnapshot {
  std::optional<UsbAttachedSnapshot> usb_attached; // "usbAttached", also read as "usb_attached"
  std::optional<std::string> pending_device;
  bool usb_probing = false;
  std::uint64_t updated_at_unix_ms = 0;
  std::string label;
  std::string state;
  std::uint64_t connection_revision = 0;
  bool connected = false;
  std::optional<std::string> device_name;
  std::optional<std::string> transport;
  std::optional<std::string> usb_error;
  std::optional<std::string> connection_error;
  std::optional<std::string> connection_error_transport;
  std::optional<TransportNoticeKind> transport_notice;
  std::optional<std::string> pairing_device;
  std::optional<std::string> pairing_code;
  std::optional<std::string> pairing_attempt_id;
  std::optional<std::uint64_t> pairing_expires_at_unix_ms;
  bool pairing_confirmed_on_windows = false;
  std::vector<SettingsDeviceSnapshot> discovered_devices;
  bool wifi_available = false;
  bool wifi_access_denied = false;
  std::optional<std::string> wireless_device_id;
  std::vector<SettingsDeviceSnapshot> paired_devices;
  std::optional<ForgetResult> forget_result;
  std::optional<protocol::DeviceInfo> device_info;
  std::optional<SurfaceSize> surface_size;
  bool pencil_input_received = false; // also read as "input_received"
  std::optional<records::PublishedUpdateState> update_state;
};

} // namespace tessaline::settings
