#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/config.hpp"
#include "app/core/connection_state.hpp"
#include "app/core/transport_kind.hpp"
#include "support/mutex.hpp"
#include "transport/protocol/device_info.hpp"

namespace tessaline::core {

// One row of a device list: a discovered iPad or a trusted one.
struct DeviceEntry {
  std::string id; // selection key: an endpoint text for Wi-Fi iPads, the device's own key otherwise
  std::string name;
  std::optional<std::int16_t> rssi;
  bool trusted = false;
  std::optional<std::uint32_t> short_id;
  std::optional<std::uint16_t> compact_short_id;
  bool busy = false;
  bool wired = false;

  bool operator==(const DeviceEntry&) const = default;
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

} // namespace tessaline::core
