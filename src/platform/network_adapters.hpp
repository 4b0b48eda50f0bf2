#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace tessaline::platform {

// What kind of link an adapter is; discovery stays off every kind but `other`.
enum class AdapterKind { other, loopback, point_to_point, tunnel };

enum class AdapterAddressFamily { ipv4, ipv6 };

struct AdapterAddress {
  AdapterAddressFamily family = AdapterAddressFamily::ipv4;
  std::array<std::uint8_t, 16> bytes{}; // IPv4: the first four
  std::uint8_t prefix_len = 0;          // on-link prefix length
  // Duplicate-address detection has finished and the address is neither deprecated nor a detected duplicate:
  // the system will send from it.
  bool preferred = false;

  bool operator==(const AdapterAddress&) const = default;
};

struct NetworkAdapter {
  std::string name;
  std::uint32_t if_index = 0;
  std::uint32_t ipv6_if_index = 0; // 0 when the adapter has IPv6 turned off
  bool up = false;                 // operationally up: administratively up with a working link
  bool multicast = false;          // can send and receive multicast
  AdapterKind kind = AdapterKind::other;
  std::vector<AdapterAddress> addresses; // unicast addresses in the order the system lists them

  bool operator==(const NetworkAdapter&) const = default;
};

// The adapters of this machine in the system's order, each with its unicast addresses. When the environment
// variable TESSALINE_NETWORK_INTERFACES is set, only the adapters whose names it lists (comma-separated) are
// given, and an empty value gives none. Fails with the system's error, or with "network adapters changed during
// enumeration" when the list kept changing while it was read.
Result<std::vector<NetworkAdapter>> list_network_adapters();

// Whether a failure of the listing is the system refusing this program access to the network.
bool is_permission_denied(const Error& error);

} // namespace tessaline::platform
