#pragma once

#include <span>
#include <vector>

#include "app/core/wifi_manager.hpp"
#include "app/records/device_entry.hpp"
#include "app/records/status_record.hpp"

// When the coordinator drives the Wi-Fi manager, in one place:
// - Known devices: while no link is being set up and none or Wi-Fi is current, the coordinator's known devices go
//   to the manager after every handled source. The cabled iPad's row among them becomes the manager's USB row;
//   the others are the Bluetooth devices that automatic connection and the user's connect requests match against.
// - Every 30 ms, when the manager is ready: take discovery when a browser published something new, then, while no
//   other link is current, auto-connect (which starts nothing while a session runs or unless exactly one iPad is
//   eligible).
// - A connect request of the user names a device: the Wi-Fi one is connected by its endpoint text, the Bluetooth
//   rows of the known devices going along to recognise Bluetooth twins; the tray's request goes through the
//   preferred connect, which leaves an iPad alone while the user's disconnect still holds it off.
namespace tessaline::core {

// The known devices without the cabled iPad.
std::vector<records::DeviceEntry> bluetooth_rows(std::span<const records::DeviceEntry> known_devices);

// The Wi-Fi ids the manager lists and connects: "wifi:" and "wifi-lab:" endpoint texts.
bool is_wifi_device_id(std::string_view id);

// The 30 ms step; `may_connect` is false while another link is current. True when discovery was taken, so the
// coordinator publishes its device lists anew.
bool run_wifi_step(WifiManager& wifi, bool may_connect);

// The user's disconnect of the Wi-Fi session: recorded first, while the session still names its iPad, so it is not
// connected again at once; then the session ends.
void end_wifi_session(WifiManager& wifi);

// The status record's Wi-Fi fields from the manager.
void publish_wifi_availability(WifiManager& wifi, records::StatusRecord& record);

} // namespace tessaline::core
