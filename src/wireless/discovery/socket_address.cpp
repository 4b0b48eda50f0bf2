/*
 * Builds, classifies, compares and prints IP and socket addresses. The factories start from a
 * zeroed IpAddress and fill just the bytes of the family, and the other functions choose their
 * path by the family tag. Printing a socket address goes through the text of its IP address, which
 * ipv6_text supplies for IPv6.
 */
#include "wireless/discovery/socket_address.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tessaline::discovery {

IpAddress IpAddress::v4(std::span<const std::uint8_t, 4> octets) {
  IpAddress address;
  address.family = IpFamily::ipv4;
  std::copy(octets.begin(), octets.end(), address.bytes.begin());
  return address;
}

IpAddress IpAddress::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::array<std::uint8_t, 4> octets{a, b, c, d};
  return v4(std::span<const std::uint8_t, 4>(octets));
}

IpAddress IpAddress::v6(std::span<const std::uint8_t, 16> octets) {
  IpAddress address;
  address.family = IpFamily::ipv6;
  std::copy(octets.begin(), octets.end(), address.bytes.begin());
  return address;
}

bool is_ipv6_link_local(const IpAddress& address) {
  // Ten bits are fixed, all of the first byte and the top two of the second, so fe80 to febf
  // match.
  return address.family == IpFamily::ipv6 && address.bytes[0] == 0xfe && (address.bytes[1] & 0xc0) == 0x80;
}

bool is_unspecified(const IpAddress& address) {
  const auto octets = address.octets();
  return std::all_of(octets.begin(), octets.end(), [](auto b) { return b == 0; });
}

bool is_loopback(const IpAddress& address) {
  if (address.family == IpFamily::ipv4)
    return address.bytes[0] == 127;
  return std::all_of(address.bytes.begin(), address.bytes.end() - 1, [](auto b) { return b == 0; }) &&
         address.bytes[15] == 1;
}

bool same_prefix(const IpAddress& a, const IpAddress& b, unsigned prefix_len) {
  if (a.family != b.family || prefix_len > a.octets().size() * 8)
    return false;
  const unsigned whole = prefix_len / 8;
  if (!std::equal(a.bytes.begin(), a.bytes.begin() + whole, b.bytes.begin()))
    return false;
  const unsigned rest = prefix_len % 8;
  // This return also keeps a full-length prefix from reading past the array: for /128, whole is
  // 16.
  if (rest == 0)
    return true;
  const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
  return (a.bytes[whole] & mask) == (b.bytes[whole] & mask);
}

namespace {

// RFC 5952: lower-case groups without leading zeros, the longest run of two or more zero groups (the first of
// equal runs) written as "::".
std::string ipv6_text(const IpAddress& address) {
  std::array<unsigned, 8> groups{};
  for (std::size_t i = 0; i < 8; ++i)
    groups[i] = (unsigned{address.bytes[2 * i]} << 8) | address.bytes[2 * i + 1];
  // The printing loop never reaches a start of 8, so without a run of two zero groups nothing is
  // shortened.
  std::size_t best_start = 8, best_length = 0;
  for (std::size_t i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && groups[end] == 0)
      ++end;
    if (end - i > best_length && end - i >= 2) {
      best_start = i;
      best_length = end - i;
    }
    i = end;
  }
  std::string text;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      // For fe80::1 the run starts at 1 with length 6: i moves to 6, the loop steps it to 7, and
      // the last group is printed.
      text += "::";
      i += best_length - 1;
      continue;
    }
    // After "::" the text already ends in a colon, and another would make three.
    if (!text.empty() && text.back() != ':')
      text += ':';
    text += fmt::format("{:x}", groups[i]);
  }
  return text;
}

} // namespace

std::string to_string(const IpAddress& address) {
  if (address.family == IpFamily::ipv6)
    return ipv6_text(address);
  return fmt::format("{}.{}.{}.{}", address.bytes[0], address.bytes[1], address.bytes[2], address.bytes[3]);
}

std::string to_string(const SocketAddress& address) {
  if (address.family() == IpFamily::ipv4)
    return fmt::format("{}:{}", to_string(address.address), address.port);
  // A scope of 0 is left out; otherwise it sits inside the brackets, before the port.
  const std::string scope = address.scope_id == 0 ? std::string() : fmt::format("%{}", address.scope_id);
  return fmt::format("[{}{}]:{}", to_string(address.address), scope, address.port);
}

} // namespace tessaline::discovery
