#pragma once

#include "wireless/discovery/network_interface.hpp"
#include "wireless/discovery/socket_address.hpp"

namespace tessaline::discovery {

// Whether a datagram from `source` can have come from the link of `interface`: for an IPv4 interface an IPv4
// source inside its subnet (prefix length 1 to 32), for an IPv6 interface an IPv6 source whose scope id is the
// interface's IPv6 index. Everything else is refused, so an off-link sender cannot feed the cache.
bool source_matches_interface(const NetworkInterface& interface, const SocketAddress& source);

// The full check a received datagram passes before it is read: sent from the mDNS port, from the interface's link.
bool accept_mdns_source(const NetworkInterface& interface, const SocketAddress& source);

} // namespace tessaline::discovery
