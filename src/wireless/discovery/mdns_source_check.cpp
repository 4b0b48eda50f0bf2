/*
 * Decides whether a datagram's sender fits an interface: the address family first, then the subnet
 * for IPv4 or the scope id for IPv6, with the mDNS port required on top by the full check.
 */
#include "wireless/discovery/mdns_source_check.hpp"

#include "wireless/discovery/mdns_constants.hpp"

namespace tessaline::discovery {

bool source_matches_interface(const NetworkInterface& interface, const SocketAddress& source) {
  if (source.family() != interface.local_addr.family())
    return false;
  if (source.family() == IpFamily::ipv4) {
    // A prefix length of 0 would let every IPv4 source match, so it is refused along with lengths
    // over 32.
    if (interface.prefix_len < 1 || interface.prefix_len > 32)
      return false;
    return same_prefix(source.address, interface.local_addr.address, interface.prefix_len);
  }
  return source.scope_id == interface.ipv6_if_index;
}

bool accept_mdns_source(const NetworkInterface& interface, const SocketAddress& source) {
  return source.port == mdns_port && source_matches_interface(interface, source);
}

} // namespace tessaline::discovery
