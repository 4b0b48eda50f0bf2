#pragma once

#include <cstdint>

#include "support/result.hpp"

namespace tessaline::platform {

// A socket as the operating system names it: a descriptor here, a SOCKET handle on Windows.
using NativeSocket = std::intptr_t;

enum class IpFamily { V4, V6 };

// Stops the system from turning an ICMP port-unreachable for an earlier datagram into a connection-reset error on a
// later receive of the same unconnected socket.
Result<void> disable_udp_connection_reset(NativeSocket socket);

// The traffic class of every datagram the socket sends: the type of service for IPv4, the traffic class for IPv6.
Result<void> set_traffic_class(NativeSocket socket, IpFamily family, int traffic_class);

} // namespace tessaline::platform
