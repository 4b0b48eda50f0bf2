#include "wireless/discovery/discovered_service.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "support/hex.hpp"

namespace tessaline::discovery {

bool same_service_lists(std::span<const DiscoveredService> a, std::span<const DiscoveredService> b, std::size_t count) {
  if (count > a.size() || count > b.size())
    return false;
  return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(count), b.begin());
}

std::string debug_string(const DiscoveredService& service) {
  std::string endpoints;
  for (const auto& endpoint : service.endpoints) {
    if (!endpoints.empty())
      endpoints += ", ";
    endpoints += to_string(endpoint.remote);
    if (endpoint.local)
      endpoints += " via " + to_string(*endpoint.local);
  }
  std::string presence = "none";
  if (service.presence)
    presence = fmt::format("{{ instance: {}, wake: {}, busy: {}{}{} }}", hex_encode(service.presence->instance),
                           service.presence->wake, service.presence->busy,
                           service.presence->target ? ", target: " + hex_encode(*service.presence->target) : "",
                           service.presence->owner ? ", owner: " + hex_encode(*service.presence->owner) : "");
  return fmt::format("DiscoveredService {{ model: \"{}\", id: {}, type: \"{}\", endpoints: [{}], presence: {} }}",
                     service.model, hex_encode(service.id), service.service_type, endpoints, presence);
}

} // namespace tessaline::discovery
