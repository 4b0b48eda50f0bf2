/*
 * Turns the receiver's status and the stored configuration into the connection object the page
 * draws: link state, device list, pairing prompt and issue. snapshot_connection first reduces its
 * inputs to one References value and one USB object and hands these to the helpers, so the device
 * entries, the pairing prompt and the lab flag are judged by the same identifiers. Several helpers
 * return a JSON null where there is nothing to show. connection_issue can also be called alone and
 * knows nothing of dismissals; snapshot_connection applies those afterwards.
 */
#include <cmath>
#include <string_view>

#include "app/bin/settings/state_snapshot.hpp"
#include "app/records/status_line.hpp"

namespace tessaline::settings_app {
namespace {

using nlohmann::json;
using settings::ConnectionIssue;
using settings::SettingsDeviceSnapshot;
using settings::SettingsStatusSnapshot;
using settings::UsbAttachedState;

constexpr std::string_view lab_prefix = "wifi-lab:";

std::string_view state_name(UsbAttachedState state) {
  switch (state) {
  case UsbAttachedState::waitingForApp:
    return "waitingForApp";
  case UsbAttachedState::connecting:
    return "connecting";
  case UsbAttachedState::disconnected:
    return "disconnected";
  }
  // Reached only by a value outside the three enumerators, which still gets one of the known
  // names.
  return "waitingForApp";
}

// The identifiers the device list is judged by.
struct References {
  bool pending = false;  // not connected, and an iPad is being paired or connected
  bool wireless = false; // connected over Wi-Fi or Bluetooth
  std::string reference; // the iPad the window is busy with
  std::string current;   // the iPad the receiver is connected to, or the preferred one
};

References references_of(const SettingsStatusSnapshot& status, const config::Config& view) {
  References refs;
  // A connected receiver never counts as pending, even if pending_device is still set.
  refs.pending = !status.connected && status.pending_device.has_value();
  refs.wireless = status.connected && (status.transport == "Wi-Fi" || status.transport == "Bluetooth");
  // A pending iPad takes precedence over the wirelessly connected one. With neither, the reference
  // is empty and so carries no lab prefix.
  refs.reference = status.pending_device.value_or(status.wireless_device_id.value_or(""));
  refs.current = status.wireless_device_id.value_or(view.preferred_device_id);
  return refs;
}

// The result points into status.discovered_devices and is valid only while that list stays
// unchanged. Null means the iPad is not discovered; among duplicate identifiers the first entry
// wins.
const SettingsDeviceSnapshot* discovered_entry(const SettingsStatusSnapshot& status, std::string_view id) {
  for (const auto& entry : status.discovered_devices) {
    if (entry.id == id)
      return &entry;
  }
  return nullptr;
}

// Gives null, not an empty object, when no iPad is attached; device_entry tests for an object
// before it takes the name.
json usb_attached_of(const SettingsStatusSnapshot& status) {
  if (!status.usb_attached)
    return nullptr;
  return json{{"id", status.usb_attached->id},
              {"name", records::device_display_label(status.usb_attached->name)},
              {"state", state_name(status.usb_attached->state)}};
}

// Joins the given device with the discovered entry of the same identifier. Signal, trust, busy and
// wired are read from the discovered entry, so a paired iPad that is not discovered has those
// flags false. The signal is weak below -70: -71 counts, while -70 and an unknown strength do not.
json device_entry(const SettingsDeviceSnapshot& device, bool paired, const SettingsStatusSnapshot& status,
                  const References& refs, const json& usb_attached) {
  const auto* seen = discovered_entry(status, device.id);
  json entry{
      {"id", device.id},
      {"name", records::device_display_label(device.name)},
      {"lab", device.id.starts_with(lab_prefix)},
      {"paired", paired},
      {"available", seen != nullptr},
      {"weakSignal", seen != nullptr && seen->rssi && *seen->rssi < -70},
      {"repair", paired && seen != nullptr && !seen->trusted},
      {"busy", seen != nullptr && seen->busy},
      {"wired", seen != nullptr && seen->wired},
      {"pending", refs.pending && device.id == refs.reference},
  };
  // The member exists only on paired entries during a wireless connection; elsewhere it is absent,
  // not false.
  if (paired && refs.wireless)
    entry["current"] = device.id == refs.current;
  // These assignments replace the name and availability set above, so they must come after the
  // general members. The name becomes that of the attached iPad, or null if none is attached.
  if (device.wired_state) {
    const auto wired = *device.wired_state;
    entry["name"] = usb_attached.is_object() ? usb_attached["name"] : json(nullptr);
    entry["available"] = wired == UsbAttachedState::disconnected;
    entry["transport"] = "usb";
    entry["wiredState"] = state_name(wired);
    // Connecting by cable is offered only from the disconnected state, and not while another
    // connection stands or is pending.
    entry["canConnect"] = wired == UsbAttachedState::disconnected && !status.connected && !refs.pending;
    entry["canForget"] = paired;
  }
  return entry;
}

// Paired devices go first, so an iPad that is both paired and discovered is listed once, as
// paired. With A paired and A and B discovered, the list is A, B, provided B is not trusted.
json device_list(const SettingsStatusSnapshot& status, const References& refs, const json& usb_attached) {
  json devices = json::array();
  // Holds views of the identifiers inside status, which must not change while the list is built.
  std::vector<std::string_view> listed;
  auto seen_before = [&](std::string_view id) {
    for (const auto listed_id : listed) {
      if (listed_id == id)
        return true;
    }
    return false;
  };
  for (const auto& device : status.paired_devices) {
    if (seen_before(device.id))
      continue;
    listed.push_back(device.id);
    devices.push_back(device_entry(device, true, status, refs, usb_attached));
  }
  for (const auto& device : status.discovered_devices) {
    // A trusted device without a paired entry is left out, and so is the reference iPad during a
    // wireless connection.
    if (seen_before(device.id) || device.trusted || (refs.wireless && device.id == refs.reference))
      continue;
    listed.push_back(device.id);
    devices.push_back(device_entry(device, false, status, refs, usb_attached));
  }
  bool pending_listed = false;
  for (const auto& entry : devices)
    pending_listed = pending_listed || entry["pending"].get<bool>();
  // The pending iPad may be in neither list, or discovered but skipped above as trusted. It then
  // gets a placeholder entry, without which the page would have no row for the pending connection.
  if (refs.pending && !pending_listed) {
    devices.push_back(json{{"id", refs.reference},
                           {"name", "iPad"},
                           {"lab", refs.reference.starts_with(lab_prefix)},
                           {"pending", true},
                           {"paired", false},
                           {"available", false},
                           {"weakSignal", false},
                           {"repair", false},
                           {"busy", false},
                           {"wired", false}});
  }
  return devices;
}

json pairing_prompt(const SettingsStatusSnapshot& status, const References& refs) {
  // Attempt, expiry and code belong together; if one is missing there is no prompt at all.
  if (!status.pairing_attempt_id || !status.pairing_expires_at_unix_ms || !status.pairing_code)
    return nullptr;
  return json{{"id", *status.pairing_attempt_id},
              {"code", *status.pairing_code},
              {"expires", *status.pairing_expires_at_unix_ms},
              {"name", records::device_display_label(status.pairing_device.value_or("iPad"))},
              {"confirmed", status.pairing_confirmed_on_windows},
              {"lab", refs.reference.starts_with(lab_prefix)}};
}

// A wireless connection with a reported identifier can be forgotten. Without one, the preferred
// iPad stands in for it and must then be among the paired devices.
bool can_forget_connected(const SettingsStatusSnapshot& status, const References& refs, const config::Config& view) {
  if (!refs.wireless)
    return false;
  if (status.wireless_device_id)
    return true;
  for (const auto& device : status.paired_devices) {
    if (device.id == view.preferred_device_id)
      return true;
  }
  return false;
}

// The first source present decides, in the order device info, device name, pairing device, first
// discovered device; the later ones are then not consulted.
std::string model_name(const SettingsStatusSnapshot& status) {
  std::optional<std::string> text;
  if (status.device_info)
    text = status.device_info->model_identifier;
  else if (status.device_name)
    text = status.device_name;
  else if (status.pairing_device)
    text = status.pairing_device;
  else if (!status.discovered_devices.empty())
    text = status.discovered_devices.front().name;
  return text ? records::device_display_label(*text) : std::string("iPad");
}

json battery_of(const SettingsStatusSnapshot& status) {
  if (!status.device_info || !status.device_info->battery_level)
    return nullptr;
  const double level = *status.device_info->battery_level;
  // The negated range also catches NaN, which fails both comparisons and would otherwise reach the
  // integer cast.
  if (!(level >= 0.0 && level <= 1.0))
    return nullptr;
  // Rounds to the nearest whole percent, halves upwards: 0.875 gives 87.5, and adding 0.5 makes it
  // 88.
  return static_cast<int>(std::floor(level * 100.0 + 0.5));
}

json transport_of(const std::optional<std::string>& transport) {
  if (!transport)
    return nullptr;
  if (*transport == "Wi-Fi")
    return "wifi";
  if (*transport == "USB")
    return "usb";
  // Text other than the two names above is reported as Bluetooth.
  return "bluetooth";
}

// What a sorted error means for the user; while Wi-Fi is there a Bluetooth radio that is off, refused or missing
// is no problem worth showing.
std::optional<std::string> issue_name(ConnectionIssue kind, bool wifi_available) {
  switch (kind) {
  case ConnectionIssue::BluetoothOff:
  case ConnectionIssue::BluetoothAccessRequired:
  case ConnectionIssue::BluetoothUnsupported:
    if (wifi_available)
      return std::nullopt;
    break;
  default:
    break;
  }
  return std::string(settings::page_issue_id(kind));
}

} // namespace

// The first matching check decides: denied Wi-Fi access, then an error on the Wi-Fi transport,
// then the classified text of the connection error. A USB error counts only when there is no
// connection error and the error transport is not Wi-Fi.
std::optional<std::pair<std::string, ConnectionIssue>> connection_issue(const SettingsStatusSnapshot& status) {
  if (status.connected || status.state == "pairing" || status.state == "handshaking")
    return std::nullopt;
  // The firewall is no sorted error; its kind is never looked at.
  const auto firewall = std::make_pair(std::string("firewall"), ConnectionIssue::BluetoothConnection);
  const auto handshake = std::make_pair(std::string("handshake"), ConnectionIssue::Handshake);
  // The denied flag alone is an issue only while nothing is discovered; once an iPad is, the later
  // checks decide.
  if (status.wifi_access_denied && status.discovered_devices.empty())
    return firewall;
  const bool wifi_error = status.connection_error_transport == "Wi-Fi";
  std::optional<ConnectionIssue> kind;
  if (!status.connection_error) {
    // A Wi-Fi error transport is reported as a handshake issue even without an error text.
    if (wifi_error)
      return handshake;
    if (!status.usb_error)
      return std::nullopt;
    kind = settings::classify_connection_issue(*status.usb_error, false);
  } else {
    if (*status.connection_error == "Wi-Fi network access denied")
      return firewall;
    if (wifi_error)
      return handshake;
    const bool usb = status.connection_error_transport == "USB";
    kind = settings::classify_connection_issue(*status.connection_error, !usb);
  }
  // Both paths that get here have set kind, so it can be read without a check.
  auto name = issue_name(*kind, status.wifi_available);
  if (!name)
    return std::nullopt;
  return std::make_pair(std::move(*name), *kind);
}

// Without a status only the configuration and forget_notice are used, and the other members take
// fixed idle values.
json snapshot_connection(const std::optional<SettingsStatusSnapshot>& status, const config::Config& view,
                         std::optional<std::uint64_t> dismissed_issue, bool forget_notice) {
  if (!status) {
    return json{{"setupComplete", view.pencil_test_completed},
                {"connected", false},
                {"busy", false},
                {"blocked", false},
                {"forgetNotice", forget_notice},
                {"lab", false},
                {"model", "iPad"},
                {"availability", "available"},
                {"transport", nullptr},
                {"speed", nullptr},
                {"battery", nullptr},
                {"charging", false},
                {"generation", nullptr},
                {"canForget", false},
                {"usbAttached", nullptr},
                {"devices", json::array()},
                {"pairing", nullptr},
                {"issue", nullptr}};
  }
  const auto refs = references_of(*status, view);
  const json usb_attached = usb_attached_of(*status);
  json issue = nullptr;
  // A dismissal holds for one connection revision: with 7 dismissed, the issue is hidden at
  // revision 7 and shown again at 8. An empty dismissal equals no revision, so the issue shows.
  if (auto found = connection_issue(*status); found && dismissed_issue != status->connection_revision)
    issue = found->first;
  // Read after the dismissal has been applied, so dismissing a radio issue also turns availability
  // back to available.
  const bool radio_issue = issue == "unauthorized" || issue == "unsupported" || issue == "poweredOff";
  // Setup counts as complete once either the configuration or the live status says so. The
  // generation is the revision as decimal text, which keeps every digit of a 64-bit number, and is
  // null while not connected.
  return json{
      {"setupComplete", view.pencil_test_completed || status->pencil_input_received},
      {"connected", status->connected},
      {"connecting", status->state == "handshaking"},
      {"busy", refs.pending},
      {"blocked", status->usb_probing},
      {"forgetNotice", forget_notice},
      {"lab", refs.reference.starts_with(lab_prefix)},
      {"model", model_name(*status)},
      {"availability", radio_issue ? issue : json("available")},
      {"transport", transport_of(status->transport)},
      {"speed", nullptr},
      {"battery", battery_of(*status)},
      {"charging", status->device_info && status->device_info->is_charging.value_or(false)},
      {"generation", status->connected ? json(std::to_string(status->connection_revision)) : json(nullptr)},
      {"canForget", can_forget_connected(*status, refs, view)},
      {"usbAttached", usb_attached},
      {"devices", device_list(*status, refs, usb_attached)},
      {"pairing", pairing_prompt(*status, refs)},
      {"issue", issue},
  };
}

} // namespace tessaline::settings_app
