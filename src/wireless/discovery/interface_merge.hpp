#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "wireless/discovery/discovered_service.hpp"
#include "wireless/discovery/network_interface.hpp"

namespace tessaline::discovery {

// How surely an endpoint is reachable; merged endpoints are ordered by it, the surest first.
enum class EndpointReach : std::uint8_t {
  SameSubnet = 0, // IPv4 inside the subnet of the IPv4 interface that reported it
  ScopedIpv6 = 1, // IPv6 that is global, or link-local with its link known
  Unverified = 2, // everything else
};

EndpointReach endpoint_reach(const ServiceEndpoint& endpoint, const NetworkInterface& interface);

// The latest report of one interface's browser.
struct InterfaceServices {
  std::vector<DiscoveredService> services; // service type empty
  bool access_denied = false;
};

struct MergedServices {
  std::vector<DiscoveredService> services; // ordered by id, each with the browsed service type
  bool access_denied = false;              // some interface reported, and every one of them was denied access
};

// One entry per iPad id over all interfaces: only its newest announcement counts (the wake counter compared as
// a serial number, an idle announcement beating a busy one of the same count), its endpoints ranked by reach
// with duplicates removed.
MergedServices merge_interface_reports(std::string_view service_type,
                                       const std::map<NetworkInterface, InterfaceServices>& reports);

} // namespace tessaline::discovery
