#pragma once

#include <stdexcept>
#include <string>

#include "app/records/status_record.hpp"

namespace tessaline::core::testing {

// Leaves the status lock poisoned, as a holder that failed half-way would.
inline void poison(records::SharedStatus& status) {
  try {
    auto guard = records::lock_status(status);
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

inline records::DeviceEntry row(std::string id, std::string name, bool trusted = false) {
  records::DeviceEntry entry;
  entry.id = std::move(id);
  entry.name = std::move(name);
  entry.trusted = trusted;
  return entry;
}

// A record with every per-connection field in use.
inline records::StatusRecord busy_record() {
  records::StatusRecord record;
  record.connection_state = records::ConnectionState::connected("Ann's iPad");
  record.connection_revision = 41;
  record.connected = true;
  record.device_name = "Ann's iPad";
  record.transport = records::TransportKind::Wifi;
  record.connection_error = "earlier failure";
  record.connection_error_transport = records::TransportKind::Usb;
  record.transport_notice = records::TransportNoticeKind{records::TransportNoticeKind::Kind::SwitchedToUsb, {}, {}};
  record.transport_notice_at_unix_ms = 1234;
  record.pairing_device = "Bo's iPad";
  record.pairing_code = "123456";
  record.pairing_attempt_id = "attempt-1";
  record.pairing_expires_at_unix_ms = 99;
  record.pairing_confirmed_on_windows = true;
  record.wireless_device_id = "wifi:00112233445566778899aabbccddeeff";
  record.device_info = protocol::DeviceInfo{"iPad13,4", 256, "17.2", 0.5F, true};
  record.pending_device = "ble:A1B2C3D4E5F6";
  record.discovered_devices = {row("ble:A1B2C3D4E5F6", "iPad")};
  record.paired_devices = {row("wifi:00", "Ann's iPad", true)};
  return record;
}

} // namespace tessaline::core::testing
