#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "transport/protocol/memory_trust_store.hpp"
#include "wireless/discovery/discovered_service.hpp"
#include "wireless/wifi_domain.hpp"

namespace tessaline::wifi::testing {

// This PC's local id begins with these bytes in every test store.
inline constexpr discovery::PresenceTag this_pc = {0xC0, 0xC1, 0xC2, 0xC3};
inline constexpr discovery::PresenceTag other_pc = {0x0D, 0x0D, 0x0D, 0x0D};

inline protocol::LocalId pc_local_id() {
  protocol::LocalId id{};
  for (std::size_t i = 0; i < id.size(); ++i)
    id[i] = static_cast<std::uint8_t>(0xC0 + i);
  return id;
}

inline protocol::PeerId peer_id(std::uint8_t first) {
  protocol::PeerId id{};
  for (std::size_t i = 0; i < id.size(); ++i)
    id[i] = static_cast<std::uint8_t>(first + i);
  return id;
}

// A free iPad that names this PC as its target.
inline discovery::DiscoveredService ipad(std::uint8_t first, std::uint32_t wake = 7, std::uint16_t port = 49152,
                                         std::string_view service_type = production_service_type) {
  discovery::DiscoveredService service;
  service.model = "iPad13,4";
  service.endpoints.push_back(discovery::ServiceEndpoint{
      discovery::SocketAddress::v4(discovery::IpAddress::v4(192, 168, 1, first), port), std::nullopt});
  service.service_type = std::string(service_type);
  discovery::Presence presence;
  presence.wake = wake;
  presence.target = this_pc;
  service.presence = presence;
  service.id = peer_id(first);
  return service;
}

inline protocol::StoredPeer trusted(std::uint8_t first, protocol::Wake wake = {},
                                    std::optional<std::string> endpoint = std::nullopt) {
  protocol::StoredPeer peer;
  peer.peer_id = peer_id(first);
  peer.name = "iPad " + std::to_string(first);
  peer.endpoint = std::move(endpoint);
  peer.wake = wake;
  return peer;
}

} // namespace tessaline::wifi::testing
