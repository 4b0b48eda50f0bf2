#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/config.hpp"
#include "app/records/connection_state.hpp"
#include "app/records/device_entry.hpp"
#include "app/records/published_update_state.hpp"
#include "app/records/request_time.hpp"
#include "app/records/transport_kind.hpp"
#include "support/mutex.hpp"
#include "transport/protocol/device_info.hpp"

namespace tessaline::records {

// How far the cabled iPad has come.
enum class WiredState : std::uint8_t { WaitingForApp, Connecting, Disconnected };

// The iPad attached by cable, as the status shows it.
struct UsbAttachment {
  std::string id;       // the USB device's own key
  std::string entry_id; // the id of the same iPad's row among the discovered and paired devices
  std::string name;
  bool trusted = false;
  WiredState state = WiredState::WaitingForApp;
  bool operator==(const UsbAttachment&) const = default;
};

// The outcome of the last request to forget an iPad: the request it answers, and the error when it failed.
struct ForgetResult {
  RequestTime request;
  std::optional<std::string> error;
  bool operator==(const ForgetResult&) const = default;
};

// Width and height of the iPad's drawing surface, in points.
struct StatusSurfaceSize {
  double width = 0;
  double height = 0;
  bool operator==(const StatusSurfaceSize&) const = default;
};

// The connection part of the receiver's shared status record, which the coordinator alone writes and the status
// file publishes. Field names are those of status.json.
struct StatusRecord {
  ConnectionState connection_state;
  std::uint64_t connection_revision = 0;
  bool connected = false;
  std::optional<std::string> device_name; // the connected iPad
  std::optional<TransportKind> transport;
  std::optional<std::string> connection_error;
  std::optional<TransportKind> connection_error_transport;
  std::optional<TransportNoticeKind> transport_notice;
  std::uint64_t transport_notice_at_unix_ms = 0;
  // The pairing running now.
  std::optional<std::string> pairing_device;
  std::optional<std::string> pairing_code;
  std::optional<std::string> pairing_attempt_id;
  std::optional<std::uint64_t> pairing_expires_at_unix_ms;
  bool pairing_confirmed_on_windows = false;
  std::optional<std::string> wireless_device_id;
  std::optional<protocol::DeviceInfo> device_info;
  std::optional<std::string> pending_device;
  std::vector<DeviceEntry> discovered_devices;
  std::vector<DeviceEntry> paired_devices;
  std::optional<StatusSurfaceSize> surface_size;
  std::optional<ForgetResult> forget_result;
  // The device "Reconnect Last iPad" would reconnect: the preferred iPad when paired, else the first paired one.
  std::optional<std::string> reconnect_target;
  // Changed through set_usb_attachment only, so the revision follows it.
  std::optional<UsbAttachment> usb_attachment;
  std::optional<std::string> usb_error;
  // The outcome of this process's last successful update check; the automatic checker alone sets it.
  std::optional<records::PublishedUpdateState> update_state;
  bool usb_probing = false;
  bool wifi_available = false;
  bool wifi_access_denied = false;
  bool pencil_input_received = false;
  // Set outside the connection part: the mode by the receiver's start-up and the tray, the other two once by the
  // coordinator at its start.
  config::PencilMapping pencil_mapping = config::PencilMapping::Absolute;
  bool first_run_settings = false; // mirrors the configuration's first-run choice
  std::uint64_t started_at_unix_ms = 0;

  bool operator==(const StatusRecord&) const = default;
};

using SharedStatus = Mutex<StatusRecord>;

// Locks the record; a poisoned lock reads "connection status lock poisoned".
inline Result<SharedStatus::Guard> lock_status(SharedStatus& status) { return status.lock("connection status"); }

// Replaces the cabled iPad (call with the record locked). A different iPad, or one appearing or going, is a new
// connection situation while nothing is connected: the revision moves on then.
void set_usb_attachment(StatusRecord& record, std::optional<UsbAttachment> attachment);

// Whether a connection to the device with this id may start now (call with the record locked).
bool may_connect_to(const StatusRecord& record, std::string_view id);

// After the paired devices were refreshed (record locked): the preferred iPad when a paired device has that
// non-empty id, else the first paired device, else none.
void update_reconnect_target(StatusRecord& record, std::string_view preferred_id);

// The revision a coordinator starts with: Unix milliseconds times 1000, the largest value on overflow.
std::uint64_t starting_connection_revision(std::uint64_t now_unix_ms);

} // namespace tessaline::records
