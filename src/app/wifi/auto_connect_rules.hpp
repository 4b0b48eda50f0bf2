#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "app/wifi/reconnect_holds.hpp"
#include "wireless/discovery/discovered_service.hpp"
#include "wireless/wifi_domain.hpp"

// When the receiver may connect to a discovered iPad without being asked.
namespace tessaline::wifi {

// The iPad advertises a presence and an address, names this PC as its target while free (or, with `allow_busy`,
// as its owner while busy), is trusted in its domain, and its advertised wake shows it was woken for this PC
// since the last disconnect. Trust-store failures make it no candidate.
bool is_auto_connect_candidate(const discovery::DiscoveredService& service, bool allow_busy,
                               const TrustDomains& domains);

// How a session was started.
enum class StartMode : std::uint8_t {
  endpoint = 0,           // the user chose the iPad
  automatic = 1,          // the only eligible iPad
  automatic_twin = 2,     // the same, and it is also seen over Bluetooth
  automatic_requested = 3 // the iPad asked for by its peer id
};

struct AutoConnectChoice {
  std::size_t index = 0; // into the discovered list
  std::string endpoint;
  StartMode mode = StartMode::automatic;
};

// The one iPad to connect to automatically: eligible, not held off, and, when an id is requested, a production iPad
// with that id. No choice unless exactly one qualifies. `has_bluetooth_twin` tells whether the iPad is also seen
// over Bluetooth.
std::optional<AutoConnectChoice>
choose_auto_connect(std::span<const discovery::DiscoveredService> services,
                    const std::optional<protocol::PeerId>& requested, const TrustDomains& domains,
                    const ReconnectHolds& holds, ReconnectHolds::TimePoint now,
                    const std::function<bool(const discovery::DiscoveredService&)>& has_bluetooth_twin);

} // namespace tessaline::wifi
