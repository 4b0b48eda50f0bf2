/*
 * Answers from a status snapshot whether it is recent enough to show and whether a pair or
 * reconnect request may be sent.
 */
#include "app/settings/status_queries.hpp"

#include <algorithm>

namespace tessaline::settings {

bool status_snapshot_is_fresh(const SettingsStatusSnapshot& snapshot, const Clock& clock) {
  const std::int64_t now = clock.unix_millis();
  // Cast to unsigned, a negative time would turn into a huge one and make every stamp look old.
  if (now < 0)
    return true;
  const auto now_ms = static_cast<std::uint64_t>(now);
  // Unsigned subtraction would wrap for a stamp ahead of the clock. An age of exactly 10000 is
  // still fresh, 10001 is not.
  const std::uint64_t age = snapshot.updated_at_unix_ms > now_ms ? 0 : now_ms - snapshot.updated_at_unix_ms;
  return age <= status_freshness_ms;
}

bool find_status_device(const SettingsStatusSnapshot& snapshot, std::string_view id, bool pair) {
  if (snapshot.connected || snapshot.usb_probing || snapshot.pending_device)
    return false;
  const auto& discovered = snapshot.discovered_devices;
  const auto device =
      std::find_if(discovered.begin(), discovered.end(), [&](const SettingsDeviceSnapshot& d) { return d.id == id; });
  if (device == discovered.end())
    return false;
  // A cable state decides alone; pairing records and `busy` count only without one.
  if (device->wired_state) {
    switch (*device->wired_state) {
    case UsbAttachedState::disconnected:
      return pair ? !device->trusted : true;
    case UsbAttachedState::waitingForApp:
    case UsbAttachedState::connecting:
      return false;
    }
  }
  // Known: a trusted iPad that is also paired, which only needs reconnecting.
  const bool known = device->trusted && std::any_of(snapshot.paired_devices.begin(), snapshot.paired_devices.end(),
                                                    [&](const SettingsDeviceSnapshot& d) { return d.id == id; });
  // `busy` holds back pairing only for a device that is not wired.
  if (pair)
    return !known && (device->wired || !device->busy);
  return known;
}

} // namespace tessaline::settings
