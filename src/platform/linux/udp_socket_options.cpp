#include "platform/udp_socket_options.hpp"

#include <cerrno>

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include "platform/linux/system_error.hpp"

namespace tessaline::platform {

// Linux never reports a port-unreachable to an unconnected UDP socket, and reports it to a connected one as
// ECONNREFUSED, which the link treats as a lost datagram: there is nothing to switch off.
Result<void> disable_udp_connection_reset(NativeSocket) { return {}; }

Result<void> set_traffic_class(NativeSocket socket, IpFamily family, int traffic_class) {
  const int level = family == IpFamily::V6 ? IPPROTO_IPV6 : IPPROTO_IP;
  const int option = family == IpFamily::V6 ? IPV6_TCLASS : IP_TOS;
  if (::setsockopt(static_cast<int>(socket), level, option, &traffic_class, sizeof traffic_class) != 0)
    return linux_os::system_failure(errno);
  return {};
}

} // namespace tessaline::platform
