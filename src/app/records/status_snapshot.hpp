#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/records/status_line.hpp"
#include "app/records/status_record.hpp"

namespace tessaline::records {

// One device row as the settings window sees it; the short ids of a DeviceEntry are not published.
struct SettingsDeviceSnapshot {
  std::string id;
  std::string name;
  bool trusted = false;
  std::optional<std::int16_t> rssi;
  bool busy = false;
  bool wired = false;
  std::optional<WiredState> wired_state; // JSON "wiredState", left out when none
  bool operator==(const SettingsDeviceSnapshot&) const = default;
};

// The cabled iPad as status.json's "usbAttached" shows it.
struct UsbAttachedSnapshot {
  std::string id;
  std::string name;
  WiredState state = WiredState::WaitingForApp;
  bool operator==(const UsbAttachedSnapshot&) const = default;
};

// What status.json holds, member for key in the file's order.
struct SettingsStatusSnapshot {
  std::optional<UsbAttachedSnapshot> usb_attached; // JSON "usbAttached"
  std::optional<std::string> pending_device;
  bool usb_probing = false;
  std::uint64_t updated_at_unix_ms = 0;
  std::string label;
  std::string state;
  std::uint64_t connection_revision = 0;
  bool connected = false;
  std::optional<std::string> device_name;
  std::optional<TransportKind> transport;
  std::optional<std::string> usb_error;
  std::optional<std::string> connection_error;
  std::optional<TransportKind> connection_error_transport;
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
  std::optional<StatusSurfaceSize> surface_size;
  bool pencil_input_received = false;
  std::optional<records::PublishedUpdateState> update_state;
};

// The data directory's "status.json", which the receiver writes and the settings window reads; none without a home
// folder.
std::optional<std::filesystem::path> status_file_path();

// How long a transport notice stays published after it was set.
inline constexpr std::uint64_t transport_notice_lifetime_ms = 15000;

// "disconnected", "discovering", "awaiting selection", "handshaking", "pairing", "connected", "error".
std::string_view connection_state_name(ConnectionState::Kind kind);
// "USB", "Wi-Fi", "Bluetooth": the transport as status.json names it.
std::string_view status_transport_name(TransportKind kind);
// "waitingForApp", "connecting", "disconnected".
std::string_view wired_state_name(WiredState state);

// The snapshot of `record` taken at `now_unix_ms`, its label in `language`; the cabled iPad is merged into the
// device rows while it is not the link in use.
SettingsStatusSnapshot build_status_snapshot(const StatusRecord& record, std::uint64_t now_unix_ms,
                                             UiLanguage language);

// Whether anything the settings window shows differs, `updated_at_unix_ms` aside: floats by value (NaN differs from
// everything), device rows element by element with their signal strength compared by band (−55 or more, −70 to
// −56, below −70).
bool snapshot_differs(const SettingsStatusSnapshot& last, const SettingsStatusSnapshot& next);

// Compact UTF-8 JSON, every one of the 29 keys in order; absent values as null except the device rows'
// "wiredState" and the device information's optional members, which are left out.
std::string serialize_status_snapshot(const SettingsStatusSnapshot& snapshot);

// A serialized snapshot with the place of its "updated_at_unix_ms" value, so that the refresh of a snapshot that
// differs only by its time stamp writes the same text with the new stamp instead of serializing it again.
struct StatusText {
  std::string text;
  std::size_t stamp_at = 0;
  std::size_t stamp_length = 0;
};

StatusText serialize_status_text(const SettingsStatusSnapshot& snapshot);

// `status` with its time stamp replaced by `now_unix_ms`: the text serialize_status_snapshot gives for the same
// snapshot with that stamp.
void restamp_status_text(StatusText& status, std::uint64_t now_unix_ms);

} // namespace tessaline::records
