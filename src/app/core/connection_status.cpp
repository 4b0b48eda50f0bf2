#include "app/core/connection_status.hpp"

#include <spdlog/spdlog.h>

namespace tessaline::core {
namespace {

void clear_pairing(records::StatusRecord& record) {
  record.pairing_device.reset();
  record.pairing_code.reset();
  record.pairing_attempt_id.reset();
  record.pairing_expires_at_unix_ms.reset();
  record.pairing_confirmed_on_windows = false;
}

} // namespace

void set_visible_transport_state(const records::ConnectionState& state, std::optional<records::TransportKind> transport,
                                 std::optional<records::TransportKind> error_transport, records::SharedStatus& status) {
  spdlog::debug("visible transport state \u2192 {}", debug_string(state));
  auto locked = records::lock_status(status);
  if (!locked)
    return;
  records::StatusRecord& record = **locked;
  using Kind = records::ConnectionState::Kind;
  if (state.kind == Kind::Handshaking && !record.device_name)
    ++record.connection_revision;
  record.connection_state = state;
  record.transport = transport;
  switch (state.kind) {
  case Kind::Pairing:
    record.pairing_device = state.text;
    record.device_name.reset();
    // A pairing prompt is not a connection, whatever the record showed before.
    record.connected = false;
    break;
  case Kind::Connected:
    record.device_name = state.text;
    record.connected = true;
    record.pairing_device.reset();
    break;
  case Kind::Error:
    record.connection_error = state.text;
    record.connection_error_transport = error_transport;
    record.device_name.reset();
    record.pairing_device.reset();
    // An error ends the connection it reports; the record must not keep saying connected.
    record.connected = false;
    break;
  default:
    record.device_name.reset();
    record.connected = false;
    clear_pairing(record);
    break;
  }
}

void reset_connection_status(records::SharedStatus& status, const records::ConnectionState& state) {
  auto locked = records::lock_status(status);
  if (!locked)
    return;
  records::StatusRecord& record = **locked;
  ++record.connection_revision;
  record.connection_state = state;
  record.connected = false;
  record.device_name.reset();
  record.transport.reset();
  record.connection_error.reset();
  record.connection_error_transport.reset();
  record.transport_notice.reset();
  record.transport_notice_at_unix_ms = 0;
  clear_pairing(record);
  record.wireless_device_id.reset();
  record.device_info.reset();
  record.discovered_devices.clear();
}

void show_pairing_prompt(records::SharedStatus& status, std::string device, std::string code, std::string attempt_id,
                         std::uint64_t expires_at_unix_ms) {
  auto locked = records::lock_status(status);
  if (!locked)
    return;
  records::StatusRecord& record = **locked;
  clear_pairing(record);
  record.pairing_device = std::move(device);
  record.pairing_code = std::move(code);
  record.pairing_attempt_id = std::move(attempt_id);
  record.pairing_expires_at_unix_ms = expires_at_unix_ms;
}

void mark_pairing_confirmed(records::SharedStatus& status, const std::string& attempt_id) {
  auto locked = records::lock_status(status);
  if (locked && (*locked)->pairing_attempt_id == attempt_id)
    (*locked)->pairing_confirmed_on_windows = true;
}

void end_pairing_prompt(records::SharedStatus& status) {
  if (auto locked = records::lock_status(status))
    clear_pairing(**locked);
}

void show_wireless_device(records::SharedStatus& status, std::optional<std::string> id) {
  if (auto locked = records::lock_status(status))
    (*locked)->wireless_device_id = std::move(id);
}

bool pairing_prompt_from(records::SharedStatus& status, records::TransportKind transport) {
  auto locked = records::lock_status(status);
  return locked && (*locked)->pairing_attempt_id && (*locked)->transport == transport;
}

bool pairing_prompt_shown(records::SharedStatus& status) {
  auto locked = records::lock_status(status);
  return locked && (*locked)->pairing_attempt_id.has_value();
}

bool pairing_prompt_stale(std::chrono::steady_clock::time_point since, std::chrono::steady_clock::time_point now,
                          records::SharedStatus& status) {
  if (now - since <= pairing_prompt_patience)
    return false;
  auto locked = records::lock_status(status);
  if (!locked)
    return false;
  return !(*locked)->pairing_code.has_value();
}

std::optional<std::chrono::steady_clock::time_point> selection_deadline(bool armed,
                                                                        std::chrono::steady_clock::time_point now) {
  if (!armed)
    return std::nullopt;
  return now + selection_delay;
}

std::string device_name_or_placeholder(const std::optional<std::string>& name) { return name.value_or("?"); }

} // namespace tessaline::core
