#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "wireless/discovery/service_txt.hpp"
#include "wireless/discovery/socket_address.hpp"

namespace tessaline::discovery {

// One usable address of a service.
struct ServiceEndpoint {
  SocketAddress remote; // the iPad's address with the service port
  // The receiver's address on the iPad's IPv4 subnet, or its IPv6 link-local address when both sides are
  // link-local; the link is bound to it so the datagrams leave on that interface.
  std::optional<SocketAddress> local;

  bool operator==(const ServiceEndpoint&) const = default;
};

// One resolved service, per interface or merged over all of them.
struct DiscoveredService {
  std::string model;
  std::vector<ServiceEndpoint> endpoints; // never empty
  std::string service_type;               // empty per interface; the browsed type once merged
  std::optional<Presence> presence;
  PeerId id{};

  bool operator==(const DiscoveredService&) const = default;
};

// True when the first `count` entries of both lists are equal field by field. The caller compares the lengths;
// a count beyond either list is false rather than a read past its end.
bool same_service_lists(std::span<const DiscoveredService> a, std::span<const DiscoveredService> b, std::size_t count);

std::string debug_string(const DiscoveredService& service);
inline void PrintTo(const DiscoveredService& service, std::ostream* out) { *out << debug_string(service); }

} // namespace tessaline::discovery
