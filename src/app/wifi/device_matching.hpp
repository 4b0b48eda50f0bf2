#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/records/device_entry.hpp"
#include "wireless/discovery/discovered_service.hpp"
#include "wireless/wifi_domain.hpp"

// Recognising one iPad seen both over Wi-Fi and over Bluetooth LE, and the one device list made of both.
namespace tessaline::wifi {

// The Bluetooth device that is the trusted peer `peer_id`, by its advertised short id (or its compact short id when
// that names one peer only). Ambiguity on either side gives none.
std::optional<std::string> unique_bluetooth_match(const protocol::PeerId& peer_id,
                                                  std::span<const protocol::StoredPeer> peers,
                                                  std::span<const records::DeviceEntry> bluetooth);

// The Bluetooth device id of the production peer a "wifi:" endpoint text names: the peer's own endpoint text when
// it has one, else its unique Bluetooth match. Other texts, unknown peers and unreadable trust give none.
std::optional<std::string> bluetooth_twin_for_endpoint(std::string_view text, protocol::TrustStore& production,
                                                       std::span<const records::DeviceEntry> bluetooth);

// The Bluetooth row of the same iPad as a discovered production iPad: the one under the peer's own endpoint text,
// else the only one advertising its short id while no other discovered iPad or trusted peer shares it. Lab iPads
// never have one.
std::optional<records::DeviceEntry> matching_bluetooth_device(const discovery::DiscoveredService& service,
                                                              std::span<const discovery::DiscoveredService> services,
                                                              const TrustDomains& domains,
                                                              std::span<const records::DeviceEntry> bluetooth);

// The Bluetooth rows, the discovered iPads of both domains (each replacing its Bluetooth twin) and, last, the wired
// USB row. Trust-store failures leave rows untrusted or unmatched rather than failing the list.
std::vector<records::DeviceEntry> device_list(std::span<const records::DeviceEntry> bluetooth,
                                              std::span<const discovery::DiscoveredService> services,
                                              const TrustDomains& domains,
                                              const std::optional<records::DeviceEntry>& usb_row);

} // namespace tessaline::wifi
