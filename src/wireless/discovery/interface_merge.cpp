#include "wireless/discovery/interface_merge.hpp"

#include <algorithm>
#include <optional>
#include <tuple>

namespace tessaline::discovery {

namespace {

struct RankedEndpoint {
  EndpointReach reach;
  ServiceEndpoint endpoint;
};

struct MergedDevice {
  std::string model;
  std::vector<RankedEndpoint> endpoints;
  std::optional<Presence> presence;
};

// `newer` minus `older` modulo 2^32, read as a signed 32-bit value (RFC 1982 serial numbers).
std::int64_t serial_difference(std::uint32_t newer, std::uint32_t older) {
  const std::uint32_t difference = newer - older;
  return difference >= 0x8000'0000u ? static_cast<std::int64_t>(difference) - 0x1'0000'0000 : difference;
}

enum class Verdict { ignore_service, discard_endpoints, keep_both };

Verdict compare_announcements(const MergedDevice& device, const DiscoveredService& service) {
  if (!device.presence || !service.presence || device.presence->instance != service.presence->instance)
    return Verdict::keep_both;
  const auto d = serial_difference(service.presence->wake, device.presence->wake);
  if (d == -0x8000'0000ll)
    return Verdict::keep_both; // exactly half the counter apart: neither is newer
  if (d < 0)
    return Verdict::ignore_service;
  if (d > 0)
    return Verdict::discard_endpoints;
  if (!device.presence->busy && service.presence->busy)
    return Verdict::ignore_service;
  if (device.presence->busy && !service.presence->busy)
    return Verdict::discard_endpoints;
  return Verdict::keep_both;
}

// Reach first, then the remote address, then a present local address before an absent one.
bool endpoint_order(const RankedEndpoint& a, const RankedEndpoint& b) {
  const auto key = [](const RankedEndpoint& e) {
    return std::tuple(e.reach, e.endpoint.remote, !e.endpoint.local.has_value(), e.endpoint.local);
  };
  return key(a) < key(b);
}

std::vector<ServiceEndpoint> final_endpoints(std::vector<RankedEndpoint> ranked) {
  std::stable_sort(ranked.begin(), ranked.end(), endpoint_order);
  std::vector<ServiceEndpoint> endpoints;
  for (const auto& entry : ranked) {
    const auto& endpoint = entry.endpoint;
    // A remote already known through a local address needs no unbound duplicate.
    if (!endpoint.local && std::any_of(ranked.begin(), ranked.end(), [&](const RankedEndpoint& other) {
          return other.endpoint.local && other.endpoint.remote == endpoint.remote;
        }))
      continue;
    if (std::find(endpoints.begin(), endpoints.end(), endpoint) != endpoints.end())
      continue;
    endpoints.push_back(endpoint);
  }
  return endpoints;
}

} // namespace

EndpointReach endpoint_reach(const ServiceEndpoint& endpoint, const NetworkInterface& interface) {
  const auto& remote = endpoint.remote;
  if (remote.family() == IpFamily::ipv4) {
    const auto& local = interface.local_addr;
    if (local.family() == IpFamily::ipv4 && interface.prefix_len >= 1 && interface.prefix_len <= 32 &&
        same_prefix(remote.address, local.address, interface.prefix_len))
      return EndpointReach::SameSubnet;
    return EndpointReach::Unverified;
  }
  if (!is_ipv6_link_local(remote.address) || remote.scope_id != 0)
    return EndpointReach::ScopedIpv6;
  return EndpointReach::Unverified;
}

MergedServices merge_interface_reports(std::string_view service_type,
                                       const std::map<NetworkInterface, InterfaceServices>& reports) {
  std::map<PeerId, MergedDevice> devices;
  for (const auto& [interface, report] : reports) {
    for (const auto& service : report.services) {
      auto& device = devices[service.id];
      const auto verdict = compare_announcements(device, service);
      if (verdict == Verdict::ignore_service)
        continue;
      if (verdict == Verdict::discard_endpoints)
        device.endpoints.clear();
      if (device.endpoints.empty())
        device.presence = service.presence;
      else if (device.presence != service.presence)
        device.presence.reset(); // two live announcements that disagree: nothing sure is known
      device.model = service.model;
      for (const auto& endpoint : service.endpoints)
        device.endpoints.push_back({endpoint_reach(endpoint, interface), endpoint});
    }
  }

  MergedServices merged;
  for (auto& [id, device] : devices) {
    DiscoveredService service;
    service.model = std::move(device.model);
    service.endpoints = final_endpoints(std::move(device.endpoints));
    service.service_type = std::string(service_type);
    service.presence = device.presence;
    service.id = id;
    merged.services.push_back(std::move(service));
  }
  merged.access_denied = !reports.empty() && std::all_of(reports.begin(), reports.end(),
                                                         [](const auto& r) { return r.second.access_denied; });
  return merged;
}

} // namespace tessaline::discovery
