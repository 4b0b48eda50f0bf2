/*
 * Opens the two UDP sockets of an interface's browser and converts between the project's socket
 * addresses and Asio's. Both openers hand an ordered list of steps to one builder, which stops at
 * the first error and returns either a finished socket or that error code. The IPv4 and IPv6 paths
 * differ in how they name the interface: IPv4 by its local address, IPv6 by its index.
 */
#include "wireless/discovery/mdns_sockets.hpp"

#include <array>
#include <cerrno>
#include <cstring>

#include <asio/ip/multicast.hpp>
#include <asio/ip/v6_only.hpp>

#include "wireless/discovery/mdns_constants.hpp"

namespace tessaline::discovery {

namespace {

using asio::ip::udp;

const auto mdns_group_v4 = IpAddress::v4(224, 0, 0, 251);

IpAddress mdns_group_v6() {
  std::array<std::uint8_t, 16> bytes{0xff, 0x02};
  bytes[15] = 0xfb;
  return IpAddress::v6(bytes);
}

asio::ip::address to_asio(const IpAddress& address) {
  if (address.family == IpFamily::ipv4) {
    asio::ip::address_v4::bytes_type bytes;
    std::memcpy(bytes.data(), address.bytes.data(), 4);
    return asio::ip::address_v4(bytes);
  }
  asio::ip::address_v6::bytes_type bytes;
  std::memcpy(bytes.data(), address.bytes.data(), 16);
  return asio::ip::address_v6(bytes);
}

// Runs the steps in order and closes the socket at the first failure.
template <typename... Steps> SocketResult build_socket(udp::socket socket, Steps&&... steps) {
  // One error variable is shared by all steps: the fold runs them from left to right and skips the
  // rest once it is set. After a failed bind, for example, no later option is set and the socket
  // is not switched to non-blocking.
  std::error_code error;
  ((error ? void() : steps(socket, error)), ...);
  if (error) {
    // Closing writes to its own variable, so the error returned is the one that stopped the setup.
    std::error_code ignored;
    socket.close(ignored);
    return std::unexpected(error);
  }
  return socket;
}

} // namespace

SocketAddress mdns_destination(const NetworkInterface& interface) {
  if (interface.local_addr.family() == IpFamily::ipv4)
    return SocketAddress::v4(mdns_group_v4, mdns_port);
  return SocketAddress::v6(mdns_group_v6(), mdns_port, 0, interface.ipv6_if_index);
}

asio::ip::udp::endpoint to_endpoint(const SocketAddress& address) {
  auto ip = to_asio(address.address);
  if (ip.is_v6()) {
    auto v6 = ip.to_v6();
    // Without the scope id, a link-local address does not say which interface it belongs to.
    v6.scope_id(address.scope_id);
    ip = v6;
  }
  return {ip, address.port};
}

SocketAddress from_endpoint(const asio::ip::udp::endpoint& endpoint) {
  const auto ip = endpoint.address();
  if (ip.is_v4()) {
    const auto bytes = ip.to_v4().to_bytes();
    return SocketAddress::v4(IpAddress::v4(std::span<const std::uint8_t, 4>(bytes)), endpoint.port());
  }
  const auto v6 = ip.to_v6();
  const auto bytes = v6.to_bytes();
  // Asio keeps no flow information; the browser never compares it.
  return SocketAddress::v6(IpAddress::v6(std::span<const std::uint8_t, 16>(bytes)), endpoint.port(), 0,
                           static_cast<std::uint32_t>(v6.scope_id()));
}

bool is_access_denied(const std::error_code& error) {
  // Asio reports the system's own codes; compare the numbers rather than rely on a category mapping.
  return error.value() == EACCES || error.value() == EPERM;
}

SocketResult open_query_socket(const asio::any_io_executor& executor, const NetworkInterface& interface) {
  const bool v4 = interface.local_addr.family() == IpFamily::ipv4;
  return build_socket(
      udp::socket(executor), [&](udp::socket& s, std::error_code& e) { s.open(v4 ? udp::v4() : udp::v6(), e); },
      [&](udp::socket& s, std::error_code& e) { s.bind(to_endpoint(interface.local_addr), e); },
      [&](udp::socket& s, std::error_code& e) {
        // Chooses the link for outgoing multicast, which would otherwise be left to the system's
        // routing.
        if (v4)
          s.set_option(asio::ip::multicast::outbound_interface(to_asio(interface.local_addr.address).to_v4()), e);
        else
          s.set_option(asio::ip::multicast::outbound_interface(interface.ipv6_if_index), e);
      },
      [&](udp::socket& s, std::error_code& e) { s.set_option(asio::ip::multicast::hops(255), e); },
      [&](udp::socket& s, std::error_code& e) { s.non_blocking(true, e); });
}

// The order matters: address reuse and the IPv6-only option have to be set before the bind that
// they affect. The bind takes the wildcard address, because the wanted traffic is addressed to the
// group and not to the interface; joining the group then ties the membership to the link.
SocketResult open_multicast_listener(const asio::any_io_executor& executor, const NetworkInterface& interface) {
  const bool v4 = interface.local_addr.family() == IpFamily::ipv4;
  return build_socket(
      udp::socket(executor), [&](udp::socket& s, std::error_code& e) { s.open(v4 ? udp::v4() : udp::v6(), e); },
      [&](udp::socket& s, std::error_code& e) { s.set_option(udp::socket::reuse_address(true), e); },
      [&](udp::socket& s, std::error_code& e) {
        // Keeps the IPv6 listener off IPv4 traffic, so a separate IPv4 listener can use port 5353
        // beside it; for IPv4 the step does nothing and leaves the error clear.
        if (!v4)
          s.set_option(asio::ip::v6_only(true), e);
      },
      [&](udp::socket& s, std::error_code& e) { s.bind(udp::endpoint(v4 ? udp::v4() : udp::v6(), mdns_port), e); },
      [&](udp::socket& s, std::error_code& e) {
        if (v4)
          s.set_option(asio::ip::multicast::join_group(to_asio(mdns_group_v4).to_v4(),
                                                       to_asio(interface.local_addr.address).to_v4()),
                       e);
        else
          s.set_option(asio::ip::multicast::join_group(to_asio(mdns_group_v6()).to_v6(), interface.ipv6_if_index), e);
      },
      [&](udp::socket& s, std::error_code& e) { s.non_blocking(true, e); });
}

} // namespace tessaline::discovery
