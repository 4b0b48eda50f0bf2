#pragma once

#include <compare>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "platform/network_adapters.hpp"
#include "support/result.hpp"
#include "wireless/discovery/socket_address.hpp"

namespace tessaline::discovery {

// One usable local address that discovery runs on. Records order by their fields in this order.
struct NetworkInterface {
  // The interface address with port 0; IPv6 with flow information 0 and, for a link-local address, the IPv6
  // interface index as scope id.
  SocketAddress local_addr;
  std::uint8_t prefix_len = 0;
  std::uint32_t if_index = 0;      // for an IPv6 record: the IPv6 interface index
  std::uint32_t ipv6_if_index = 0; // 0 when the adapter has no IPv6

  auto operator<=>(const NetworkInterface&) const = default;
};

// The records that discovery may use from the adapters as the system lists them: adapters that are up, can do
// multicast and are no loopback, point-to-point or tunnel link; of those, each preferred IPv4 address other than
// 0.0.0.0 and 127/8, and per IPv6 interface index one address other than :: and ::1 (its link-local address when
// it has one, else the first). Sorted, duplicates removed.
std::vector<NetworkInterface> select_network_interfaces(std::span<const platform::NetworkAdapter> adapters);

// The records of this machine's adapters (limited by TESSALINE_NETWORK_INTERFACES, see the platform layer).
Result<std::vector<NetworkInterface>> list_network_interfaces();

std::string debug_string(const NetworkInterface& interface);
inline void PrintTo(const NetworkInterface& interface, std::ostream* out) { *out << debug_string(interface); }

} // namespace tessaline::discovery
