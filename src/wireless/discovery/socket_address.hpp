#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>

namespace tessaline::discovery {

// IPv4 sorts before IPv6 wherever addresses are ordered.
enum class IpFamily : std::uint8_t { ipv4, ipv6 };

// An IPv4 or IPv6 address. IPv4 keeps its four bytes at the front and zeros behind them, so that the defaulted
// comparisons stay meaningful; build values through the two factories.
struct IpAddress {
  IpFamily family = IpFamily::ipv4;
  std::array<std::uint8_t, 16> bytes{};

  static IpAddress v4(std::span<const std::uint8_t, 4> octets);
  static IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  static IpAddress v6(std::span<const std::uint8_t, 16> octets);

  // The bytes that belong to the family: 4 or 16.
  std::span<const std::uint8_t> octets() const { return {bytes.data(), family == IpFamily::ipv4 ? 4u : 16u}; }

  auto operator<=>(const IpAddress&) const = default;
};

// fe80::/10.
bool is_ipv6_link_local(const IpAddress& address);
// 0.0.0.0 or ::.
bool is_unspecified(const IpAddress& address);
// 127.0.0.0/8 or ::1.
bool is_loopback(const IpAddress& address);

// Whether the first `prefix_len` bits of two addresses of the same family agree; a different family never does.
bool same_prefix(const IpAddress& a, const IpAddress& b, unsigned prefix_len);

// A socket address. For IPv4 the flow information and scope id stay 0, so equality and order compare family,
// address and port there, and IPv6 adds flow information and scope id.
struct SocketAddress {
  IpAddress address;
  std::uint16_t port = 0;
  std::uint32_t flow_info = 0;
  std::uint32_t scope_id = 0;

  static SocketAddress v4(const IpAddress& address, std::uint16_t port) { return {address, port, 0, 0}; }
  static SocketAddress v6(const IpAddress& address, std::uint16_t port, std::uint32_t flow_info,
                          std::uint32_t scope_id) {
    return {address, port, flow_info, scope_id};
  }

  IpFamily family() const { return address.family; }

  auto operator<=>(const SocketAddress&) const = default;
};

// "192.168.1.7", "fe80::1" in the usual text forms.
std::string to_string(const IpAddress& address);
// "192.168.1.7:80", "[fe80::1%3]:80".
std::string to_string(const SocketAddress& address);

inline void PrintTo(const IpAddress& address, std::ostream* out) { *out << to_string(address); }
inline void PrintTo(const SocketAddress& address, std::ostream* out) { *out << to_string(address); }

} // namespace tessaline::discovery
