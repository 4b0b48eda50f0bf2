#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "wireless/discovery/discovered_service.hpp"
#include "wireless/discovery/network_interface.hpp"
#include "wireless/discovery/record_cache.hpp"

namespace tessaline::discovery {

// The endpoint an announced address gives on `interface`, or nothing for an address no iPad can be reached at
// (unspecified, loopback, multicast, port 0, or link-local on an interface without IPv6).
std::optional<ServiceEndpoint> make_endpoint(const IpAddress& address, std::uint16_t port,
                                             const NetworkInterface& interface);

// Every instance of the PTR map, in key order, that has TXT and SRV entries and at least one usable address.
std::vector<DiscoveredService> resolve_services(const RecordCache& cache, const NetworkInterface& interface);

} // namespace tessaline::discovery
