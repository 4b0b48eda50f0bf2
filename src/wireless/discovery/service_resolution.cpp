/*
 * Joins the cached PTR, SRV, TXT and address records into services with endpoints for one
 * interface. resolve_services starts from each PTR instance, follows its SRV host to the addresses
 * and passes them through make_endpoint, which filters by family. Expiry instants are not looked
 * at here, so an entry counts for as long as it stays in the cache.
 */
#include "wireless/discovery/service_resolution.hpp"

#include <algorithm>

namespace tessaline::discovery {

namespace {

std::optional<ServiceEndpoint> ipv4_endpoint(const IpAddress& address, std::uint16_t port,
                                             const NetworkInterface& interface) {
  const auto first = address.bytes[0];
  if (is_unspecified(address) || is_loopback(address) || (first >= 224 && first <= 239) || port == 0)
    return std::nullopt;
  ServiceEndpoint endpoint{SocketAddress::v4(address, port), std::nullopt};
  const auto& local = interface.local_addr;
  if (local.family() == IpFamily::ipv4 && interface.prefix_len >= 1 && interface.prefix_len <= 32 &&
      same_prefix(address, local.address, interface.prefix_len))
    endpoint.local = local;
  return endpoint;
}

std::optional<ServiceEndpoint> ipv6_endpoint(const IpAddress& address, std::uint16_t port,
                                             const NetworkInterface& interface) {
  if (is_unspecified(address) || is_loopback(address) || address.bytes[0] == 0xff || port == 0)
    return std::nullopt;
  // Addresses outside fe80::/10 need no scope, so the interface index is left out and no local
  // address is chosen.
  if (!is_ipv6_link_local(address))
    return ServiceEndpoint{SocketAddress::v6(address, port, 0, 0), std::nullopt};
  // A link-local address means something only together with the link it was seen on.
  if (interface.ipv6_if_index == 0)
    return std::nullopt;
  ServiceEndpoint endpoint{SocketAddress::v6(address, port, 0, interface.ipv6_if_index), std::nullopt};
  if (interface.local_addr.family() == IpFamily::ipv6 && is_ipv6_link_local(interface.local_addr.address))
    endpoint.local = interface.local_addr;
  return endpoint;
}

} // namespace

std::optional<ServiceEndpoint> make_endpoint(const IpAddress& address, std::uint16_t port,
                                             const NetworkInterface& interface) {
  if (address.family == IpFamily::ipv4)
    return ipv4_endpoint(address, port, interface);
  return ipv6_endpoint(address, port, interface);
}

std::vector<DiscoveredService> resolve_services(const RecordCache& cache, const NetworkInterface& interface) {
  std::vector<DiscoveredService> services;
  for (const auto& [instance, expiry] : cache.ptr) {
    const auto txt = cache.txt.find(instance);
    const auto srv = cache.srv.find(instance);
    if (txt == cache.txt.end() || srv == cache.srv.end())
      continue;
    const ServiceTxt& record = txt->second.txt;
    // The TXT port applies to every address of the instance. Without it, an SRV port of 0 makes
    // make_endpoint refuse them all.
    const std::uint16_t port = record.port.value_or(srv->second.port);
    DiscoveredService service;
    const auto& host = srv->second.host;
    // A default IpAddress is the lowest key, IPv4 with zero bytes, so the walk covers the host's
    // IPv4 entries and then its IPv6 ones.
    for (auto it = cache.addresses.lower_bound(AddressKey{host, IpAddress{}});
         it != cache.addresses.end() && it->first.host == host; ++it)
      if (auto endpoint = make_endpoint(it->first.address, port, interface))
        service.endpoints.push_back(*endpoint);
    if (service.endpoints.empty())
      continue;
    service.model = record.model;
    service.presence = record.presence;
    service.id = record.id;
    services.push_back(std::move(service));
  }
  return services;
}

} // namespace tessaline::discovery
