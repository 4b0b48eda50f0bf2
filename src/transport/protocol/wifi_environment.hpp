#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "transport/protocol/trust_records.hpp"

namespace tessaline::protocol {

// The two Wi-Fi service environments; each has its own trust store and signing key.
enum class WifiEnvironment { production, lab };

// "production" or "lab", as the USB trust offer names them and the host-revoke tag mixes them in.
std::string_view environment_name(WifiEnvironment environment);

// "wifi:" (production) or "wifi-lab:" (lab) followed by the peer id as 32 lower-case hex digits. Every endpoint
// text of a Wi-Fi iPad is made here.
std::string wireless_device_id(WifiEnvironment environment, const PeerId& peer_id);
std::string wifi_endpoint(const PeerId& peer_id);
std::string wifi_lab_endpoint(const PeerId& peer_id);

// Exactly 32 ASCII hex digits of either case, two a byte; anything else is nothing.
std::optional<PeerId> parse_peer_id_hex(std::string_view text);

// The peer an endpoint text names by id.
struct EndpointPeer {
  WifiEnvironment environment = WifiEnvironment::production;
  PeerId peer_id{};

  bool operator==(const EndpointPeer&) const = default;
};

// "wifi:" or "wifi-lab:" followed by 32 hex digits of either case; any other text names no peer by id (it may
// still be a peer's own stored endpoint).
std::optional<EndpointPeer> endpoint_peer(std::string_view text);

} // namespace tessaline::protocol
