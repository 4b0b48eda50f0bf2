#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/config.hpp"
#include "app/records/connection_state.hpp"
#include "app/records/device_entry.hpp"
#include "app/records/transport_kind.hpp"
#include "app/update/published_update_state.hpp"
#include "support/mutex.hpp"
#include "transport/protocol/device_info.hpp"

namespace tessaline::records {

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
  // The outcome of this process's last successful update check; the automatic checker alone sets it.
  std::optional<update::PublishedUpdateState> update_state;

  bool operator==(const StatusRecord&) const = default;
};

using SharedStatus = Mutex<StatusRecord>;

// Locks the record; a poisoned lock reads "connection status lock poisoned".
inline Result<SharedStatus::Guard> lock_status(SharedStatus& status) { return status.lock("connection status"); }

} // namespace tessaline::records
