#include "app/records/status_snapshot.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/data_directory.hpp"

namespace tessaline::records {
namespace {

using Json = nlohmann::ordered_json;

SettingsDeviceSnapshot device_row(const DeviceEntry& entry) {
  return {entry.id, entry.name, entry.trusted, entry.rssi, entry.busy, entry.wired, std::nullopt};
}

// The cabled iPad joins the device lists unless it is already the link in use, or it waits for the app while its
// trusted wireless row stands ready beside it.
void merge_cabled_ipad(const StatusRecord& record, SettingsStatusSnapshot& snapshot) {
  const auto& cable = *record.usb_attachment;
  if (cable.state == WiredState::WaitingForApp && cable.trusted) {
    const bool ready_row = std::ranges::any_of(snapshot.discovered_devices, [&](const SettingsDeviceSnapshot& row) {
      return row.id == cable.entry_id && row.trusted && !row.wired;
    });
    if (ready_row)
      return;
  }
  if (record.transport == TransportKind::Usb)
    return;
  bool paired = false;
  if (cable.trusted) {
    auto row = std::ranges::find(snapshot.paired_devices, cable.entry_id, &SettingsDeviceSnapshot::id);
    if (row != snapshot.paired_devices.end()) {
      row->wired_state = cable.state;
      paired = true;
    }
  }
  std::erase_if(snapshot.discovered_devices,
                [&](const SettingsDeviceSnapshot& row) { return row.id == cable.entry_id; });
  snapshot.discovered_devices.push_back({cable.entry_id, cable.name, paired, std::nullopt, false, true, cable.state});
}

int rssi_band(std::optional<std::int16_t> rssi) {
  if (!rssi)
    return 0;
  if (*rssi >= -55)
    return 1;
  if (*rssi >= -70)
    return 2;
  return 3;
}

bool same_row(const SettingsDeviceSnapshot& a, const SettingsDeviceSnapshot& b) {
  return a.id == b.id && a.name == b.name && a.trusted == b.trusted && a.wired == b.wired &&
         a.wired_state == b.wired_state && a.busy == b.busy && rssi_band(a.rssi) == rssi_band(b.rssi);
}

bool same_rows(const std::vector<SettingsDeviceSnapshot>& a, const std::vector<SettingsDeviceSnapshot>& b) {
  return std::ranges::equal(a, b, same_row);
}

// Floats compare by value: NaN equals nothing, itself included.
bool same_float(double a, double b) { return a == b; }

bool same_device_info(const std::optional<protocol::DeviceInfo>& a, const std::optional<protocol::DeviceInfo>& b) {
  if (a.has_value() != b.has_value())
    return false;
  if (!a)
    return true;
  if (a->battery_level.has_value() != b->battery_level.has_value())
    return false;
  if (a->battery_level && !same_float(*a->battery_level, *b->battery_level))
    return false;
  return a->model_identifier == b->model_identifier && a->storage_gb == b->storage_gb &&
         a->os_version == b->os_version && a->is_charging == b->is_charging;
}

bool same_surface(const std::optional<StatusSurfaceSize>& a, const std::optional<StatusSurfaceSize>& b) {
  if (a.has_value() != b.has_value())
    return false;
  return !a || (same_float(a->width, b->width) && same_float(a->height, b->height));
}

template <typename T> Json optional_json(const std::optional<T>& value) { return value ? Json(*value) : Json(nullptr); }

Json transport_json(const std::optional<TransportKind>& transport) {
  return transport ? Json(status_transport_name(*transport)) : Json(nullptr);
}

// A non-finite number is null; a whole number keeps its ".0".
Json double_json(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// A 32-bit float in the shortest text that reads back to the same float, not the longer one of its double.
Json float_json(float value) {
  if (!std::isfinite(value))
    return Json(nullptr);
  const std::string text = fmt::format("{}", value);
  double widened = value;
  std::from_chars(text.data(), text.data() + text.size(), widened);
  return Json(widened);
}

Json device_rows_json(const std::vector<SettingsDeviceSnapshot>& rows) {
  Json list = Json::array();
  for (const auto& row : rows) {
    Json item = Json::object();
    item["id"] = row.id;
    item["name"] = row.name;
    item["trusted"] = row.trusted;
    item["rssi"] = row.rssi ? Json(*row.rssi) : Json(nullptr);
    item["busy"] = row.busy;
    item["wired"] = row.wired;
    if (row.wired_state)
      item["wiredState"] = wired_state_name(*row.wired_state);
    list.push_back(std::move(item));
  }
  return list;
}

Json transport_notice_json(const std::optional<TransportNoticeKind>& notice) {
  if (!notice)
    return Json(nullptr);
  switch (notice->kind) {
  case TransportNoticeKind::Kind::SwitchedToUsb:
    return Json("SwitchedToUsb");
  case TransportNoticeKind::Kind::ContinuedOverBluetooth:
    return Json("ContinuedOverBluetooth");
  case TransportNoticeKind::Kind::Changed:
    break;
  }
  Json changed = Json::object();
  changed["previous"] = notice->previous;
  changed["current"] = notice->current;
  Json out = Json::object();
  out["Changed"] = std::move(changed);
  return out;
}

Json device_info_json(const std::optional<protocol::DeviceInfo>& info) {
  if (!info)
    return Json(nullptr);
  Json out = Json::object();
  out["modelIdentifier"] = info->model_identifier;
  out["storageGB"] = info->storage_gb;
  if (info->os_version)
    out["osVersion"] = *info->os_version;
  if (info->battery_level)
    out["batteryLevel"] = float_json(*info->battery_level);
  if (info->is_charging)
    out["isCharging"] = *info->is_charging;
  return out;
}

} // namespace

std::string_view connection_state_name(ConnectionState::Kind kind) {
  using Kind = ConnectionState::Kind;
  switch (kind) {
  case Kind::Disconnected:
    return "disconnected";
  case Kind::Discovering:
    return "discovering";
  case Kind::AwaitingSelection:
    return "awaiting selection";
  case Kind::Handshaking:
    return "handshaking";
  case Kind::Pairing:
    return "pairing";
  case Kind::Connected:
    return "connected";
  case Kind::Error:
    return "error";
  }
  return "disconnected";
}

std::string_view status_transport_name(TransportKind kind) {
  switch (kind) {
  case TransportKind::Usb:
    return "USB";
  case TransportKind::Wifi:
    return "Wi-Fi";
  case TransportKind::Bluetooth:
    return "Bluetooth";
  }
  return "USB";
}

std::string_view wired_state_name(WiredState state) {
  switch (state) {
  case WiredState::WaitingForApp:
    return "waitingForApp";
  case WiredState::Connecting:
    return "connecting";
  case WiredState::Disconnected:
    return "disconnected";
  }
  return "disconnected";
}

SettingsStatusSnapshot build_status_snapshot(const StatusRecord& record, std::uint64_t now_unix_ms,
                                             UiLanguage language) {
  SettingsStatusSnapshot snapshot;
  snapshot.updated_at_unix_ms = now_unix_ms;
  if (record.usb_attachment)
    snapshot.usb_attached =
        UsbAttachedSnapshot{record.usb_attachment->id, record.usb_attachment->name, record.usb_attachment->state};
  snapshot.pending_device = record.pending_device;
  snapshot.usb_probing = record.usb_probing;
  snapshot.label = status_line(record, language);
  snapshot.state = connection_state_name(record.connection_state.kind);
  snapshot.connection_revision = record.connection_revision;
  snapshot.connected = record.connected;
  snapshot.device_name = record.device_name;
  snapshot.transport = record.transport;
  snapshot.usb_error = record.usb_error;
  snapshot.connection_error = record.connection_error;
  snapshot.connection_error_transport = record.connection_error_transport;
  if (record.transport_notice) {
    const std::uint64_t set_at = record.transport_notice_at_unix_ms;
    const std::uint64_t age = now_unix_ms > set_at ? now_unix_ms - set_at : 0;
    if (age <= transport_notice_lifetime_ms)
      snapshot.transport_notice = record.transport_notice;
  }
  snapshot.pairing_device = record.pairing_device;
  snapshot.pairing_code = record.pairing_code;
  snapshot.pairing_attempt_id = record.pairing_attempt_id;
  snapshot.pairing_expires_at_unix_ms = record.pairing_expires_at_unix_ms;
  snapshot.pairing_confirmed_on_windows = record.pairing_confirmed_on_windows;
  for (const auto& entry : record.discovered_devices)
    snapshot.discovered_devices.push_back(device_row(entry));
  snapshot.wifi_available = record.wifi_available;
  snapshot.wifi_access_denied = record.wifi_access_denied;
  snapshot.wireless_device_id = record.wireless_device_id;
  for (const auto& entry : record.paired_devices)
    snapshot.paired_devices.push_back(device_row(entry));
  snapshot.forget_result = record.forget_result;
  snapshot.device_info = record.device_info;
  snapshot.surface_size = record.surface_size;
  snapshot.pencil_input_received = record.pencil_input_received;
  snapshot.update_state = record.update_state;
  if (record.usb_attachment)
    merge_cabled_ipad(record, snapshot);
  return snapshot;
}

bool snapshot_differs(const SettingsStatusSnapshot& a, const SettingsStatusSnapshot& b) {
  const bool same =
      a.usb_attached == b.usb_attached && a.pending_device == b.pending_device && a.usb_probing == b.usb_probing &&
      a.label == b.label && a.state == b.state && a.connection_revision == b.connection_revision &&
      a.connected == b.connected && a.device_name == b.device_name && a.transport == b.transport &&
      a.usb_error == b.usb_error && a.connection_error == b.connection_error &&
      a.connection_error_transport == b.connection_error_transport && a.transport_notice == b.transport_notice &&
      a.pairing_device == b.pairing_device && a.pairing_code == b.pairing_code &&
      a.pairing_attempt_id == b.pairing_attempt_id && a.pairing_expires_at_unix_ms == b.pairing_expires_at_unix_ms &&
      a.pairing_confirmed_on_windows == b.pairing_confirmed_on_windows &&
      same_rows(a.discovered_devices, b.discovered_devices) && a.wifi_available == b.wifi_available &&
      a.wifi_access_denied == b.wifi_access_denied && a.wireless_device_id == b.wireless_device_id &&
      same_rows(a.paired_devices, b.paired_devices) && a.forget_result == b.forget_result &&
      same_device_info(a.device_info, b.device_info) && same_surface(a.surface_size, b.surface_size) &&
      a.pencil_input_received == b.pencil_input_received && a.update_state == b.update_state;
  return !same;
}

std::optional<std::filesystem::path> status_file_path() {
  auto folder = platform::data_directory();
  if (!folder)
    return std::nullopt;
  return *folder / "status.json";
}

std::string serialize_status_snapshot(const SettingsStatusSnapshot& s) {
  Json out = Json::object();
  if (s.usb_attached) {
    Json cable = Json::object();
    cable["id"] = s.usb_attached->id;
    cable["name"] = s.usb_attached->name;
    cable["state"] = wired_state_name(s.usb_attached->state);
    out["usbAttached"] = std::move(cable);
  } else {
    out["usbAttached"] = nullptr;
  }
  out["pending_device"] = optional_json(s.pending_device);
  out["usb_probing"] = s.usb_probing;
  out["updated_at_unix_ms"] = s.updated_at_unix_ms;
  out["label"] = s.label;
  out["state"] = s.state;
  out["connection_revision"] = s.connection_revision;
  out["connected"] = s.connected;
  out["device_name"] = optional_json(s.device_name);
  out["transport"] = transport_json(s.transport);
  out["usb_error"] = optional_json(s.usb_error);
  out["connection_error"] = optional_json(s.connection_error);
  out["connection_error_transport"] = transport_json(s.connection_error_transport);
  out["transport_notice"] = transport_notice_json(s.transport_notice);
  out["pairing_device"] = optional_json(s.pairing_device);
  out["pairing_code"] = optional_json(s.pairing_code);
  out["pairing_attempt_id"] = optional_json(s.pairing_attempt_id);
  out["pairing_expires_at_unix_ms"] = optional_json(s.pairing_expires_at_unix_ms);
  out["pairing_confirmed_on_windows"] = s.pairing_confirmed_on_windows;
  out["discovered_devices"] = device_rows_json(s.discovered_devices);
  out["wifi_available"] = s.wifi_available;
  out["wifi_access_denied"] = s.wifi_access_denied;
  out["wireless_device_id"] = optional_json(s.wireless_device_id);
  out["paired_devices"] = device_rows_json(s.paired_devices);
  if (s.forget_result) {
    Json forget = Json::object();
    forget["request"] = request_time_json(s.forget_result->request);
    forget["error"] = optional_json(s.forget_result->error);
    out["forget_result"] = std::move(forget);
  } else {
    out["forget_result"] = nullptr;
  }
  out["device_info"] = device_info_json(s.device_info);
  if (s.surface_size)
    out["surface_size"] = Json::array({double_json(s.surface_size->width), double_json(s.surface_size->height)});
  else
    out["surface_size"] = nullptr;
  out["pencil_input_received"] = s.pencil_input_received;
  out["update_state"] =
      s.update_state ? Json::parse(records::serialize_published_update_state(*s.update_state)) : Json(nullptr);
  // Texts come from peers and the trust store; a stray byte that is not UTF-8 is replaced rather than thrown on.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

StatusText serialize_status_text(const SettingsStatusSnapshot& snapshot) {
  StatusText status{serialize_status_snapshot(snapshot)};
  // Every quote inside a string value is escaped, so the key's first match is the key itself.
  constexpr std::string_view key = "\"updated_at_unix_ms\":";
  const auto found = status.text.find(key);
  if (found == std::string::npos)
    return status; // cannot happen: the key is always written
  status.stamp_at = found + key.size();
  std::size_t end = status.stamp_at;
  while (end < status.text.size() && status.text[end] >= '0' && status.text[end] <= '9')
    ++end;
  status.stamp_length = end - status.stamp_at;
  return status;
}

void restamp_status_text(StatusText& status, std::uint64_t now_unix_ms) {
  if (status.stamp_length == 0)
    return;
  char digits[24];
  const auto written = std::to_chars(std::begin(digits), std::end(digits), now_unix_ms);
  const auto length = static_cast<std::size_t>(written.ptr - digits);
  status.text.replace(status.stamp_at, status.stamp_length, digits, length);
  status.stamp_length = length;
}

} // namespace tessaline::records
