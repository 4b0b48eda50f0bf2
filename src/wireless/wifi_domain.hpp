#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"
#include "transport/protocol/trust_store.hpp"
#include "transport/protocol/wifi_environment.hpp"
#include "wireless/discovery/discovered_service.hpp"

// Which trust domain a discovered iPad belongs to, and the names the receiver gives it there.
namespace tessaline::wifi {

inline constexpr std::string_view production_service_type = "_tessaline._udp";
inline constexpr std::string_view lab_service_type = "_tessalinelab._udp";

// The lab domain holds an iPad only when the receiver has a lab domain and the iPad was browsed under the lab
// service type (compared byte for byte); every other iPad is trusted in production.
bool in_lab_domain(const discovery::DiscoveredService& service, bool lab_domain_exists);

// "iPad" unless the model identifier ("iPad13,4") has a marketing name.
std::string service_display_name(const discovery::DiscoveredService& service);

// "wifi-lab:" for iPads browsed under the lab service type, else "wifi:", followed by the peer id.
std::string session_endpoint(const discovery::DiscoveredService& service);

// The first 4 bytes of a peer id in byte order, as the iPad advertises it over Bluetooth LE; the compact form is
// its first 2 bytes.
std::uint32_t short_id(const protocol::PeerId& peer_id);
std::uint16_t compact_short_id(const protocol::PeerId& peer_id);

// This PC's name in an iPad's presence: the first 4 bytes of the trust store's local id.
Result<discovery::PresenceTag> pc_short_id(protocol::TrustStore& trust);

// The trust stores of both domains; the lab one is absent when the lab domain is.
struct TrustDomains {
  protocol::TrustStore* production = nullptr;
  protocol::TrustStore* lab = nullptr;

  bool lab_exists() const { return lab != nullptr; }
  protocol::TrustStore& store_for(const discovery::DiscoveredService& service) const;
};

} // namespace tessaline::wifi
