/*
 * Checks how addresses are written as text, classified, compared by prefix and ordered, each
 * against literal expected values. The tests share no state and can run in any order. IPv6 inputs
 * pass through one helper that turns eight 16-bit groups into sixteen bytes, so each case reads
 * like the address it stands for.
 */
#include "wireless/discovery/socket_address.hpp"

#include <gtest/gtest.h>

namespace tessaline::discovery {
namespace {

IpAddress v6_groups(std::array<std::uint16_t, 8> groups) {
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < 8; ++i) {
    // The high byte goes first, as in network order: 0xfe80 becomes 0xfe, 0x80.
    bytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xff);
  }
  return IpAddress::v6(bytes);
}

TEST(SocketAddressText, WritesIpv6WithTheLongestZeroRunShortened) {
  EXPECT_EQ(to_string(v6_groups({0xfe80, 0, 0, 0, 0, 0, 0, 1})), "fe80::1");
  EXPECT_EQ(to_string(v6_groups({0, 0, 0, 0, 0, 0, 0, 0})), "::");
  EXPECT_EQ(to_string(v6_groups({0, 0, 0, 0, 0, 0, 0, 1})), "::1");
  EXPECT_EQ(to_string(v6_groups({0x2001, 0xdb8, 0, 0, 0, 0, 0, 0})), "2001:db8::");
  // A lone zero group is written as 0; only longer runs shrink to "::".
  EXPECT_EQ(to_string(v6_groups({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1})), "2001:db8:0:1:1:1:1:1");
  // Of two equally long runs the first is shortened; in the next case the later run wins, with
  // three zeros against two.
  EXPECT_EQ(to_string(v6_groups({1, 0, 0, 1, 0, 0, 1, 1})), "1::1:0:0:1:1");
  EXPECT_EQ(to_string(v6_groups({1, 0, 0, 2, 0, 0, 0, 3})), "1:0:0:2::3");
}

TEST(SocketAddressText, WritesPortsAndScopes) {
  EXPECT_EQ(to_string(SocketAddress::v4(IpAddress::v4(192, 168, 1, 7), 51000)), "192.168.1.7:51000");
  EXPECT_EQ(to_string(SocketAddress::v6(v6_groups({0xfe80, 0, 0, 0, 0, 0, 0, 1}), 80, 0, 3)), "[fe80::1%3]:80");
  EXPECT_EQ(to_string(SocketAddress::v6(v6_groups({0x2001, 0xdb8, 0, 0, 0, 0, 0, 9}), 80, 0, 0)), "[2001:db8::9]:80");
}

TEST(SocketAddressKinds, TellLinkLocalLoopbackAndUnspecified) {
  // Only the top ten bits count: 0xfebf still shares them with 0xfe80, 0xfec0 does not.
  EXPECT_TRUE(is_ipv6_link_local(v6_groups({0xfebf, 0, 0, 0, 0, 0, 0, 1})));
  EXPECT_FALSE(is_ipv6_link_local(v6_groups({0xfec0, 0, 0, 0, 0, 0, 0, 1})));
  EXPECT_FALSE(is_ipv6_link_local(IpAddress::v4(169, 254, 0, 1)));
  EXPECT_TRUE(is_loopback(IpAddress::v4(127, 1, 2, 3)));
  EXPECT_TRUE(is_loopback(v6_groups({0, 0, 0, 0, 0, 0, 0, 1})));
  EXPECT_FALSE(is_loopback(v6_groups({0, 0, 0, 0, 0, 0, 1, 1})));
  EXPECT_TRUE(is_unspecified(IpAddress::v4(0, 0, 0, 0)));
  EXPECT_FALSE(is_unspecified(IpAddress::v4(0, 0, 0, 1)));
}

TEST(SocketAddressKinds, ComparePrefixesBitByBit) {
  const auto a = IpAddress::v4(192, 168, 1, 20);
  EXPECT_TRUE(same_prefix(a, IpAddress::v4(192, 168, 1, 7), 24));
  EXPECT_FALSE(same_prefix(a, IpAddress::v4(192, 168, 2, 7), 24));
  // 27 bits leave five for the host, so 20 and 31 share the block 0 to 31, and 32 starts the next.
  EXPECT_TRUE(same_prefix(a, IpAddress::v4(192, 168, 1, 31), 27));
  EXPECT_FALSE(same_prefix(a, IpAddress::v4(192, 168, 1, 32), 27));
  EXPECT_TRUE(same_prefix(a, a, 32));
  // A prefix longer than the address never matches, not even the address itself.
  EXPECT_FALSE(same_prefix(a, a, 33));
  EXPECT_FALSE(same_prefix(a, v6_groups({0xc0a8, 0x0114, 0, 0, 0, 0, 0, 0}), 16));
}

TEST(SocketAddressOrder, PutsIpv4FirstThenBytesPortFlowAndScope) {
  // The highest IPv4 address and port still sort before a low IPv6 one, so family is compared
  // first.
  const auto v4 = SocketAddress::v4(IpAddress::v4(255, 255, 255, 255), 65535);
  const auto low = SocketAddress::v6(v6_groups({1, 0, 0, 0, 0, 0, 0, 0}), 1, 0, 0);
  EXPECT_LT(v4, low);
  EXPECT_LT(low, SocketAddress::v6(v6_groups({1, 0, 0, 0, 0, 0, 0, 0}), 2, 0, 0));
  EXPECT_LT(low, SocketAddress::v6(v6_groups({1, 0, 0, 0, 0, 0, 0, 0}), 1, 1, 0));
  // Flow 0 with scope 9 sorts before flow 1 with scope 0, so flow outranks scope.
  EXPECT_LT(SocketAddress::v6(v6_groups({1, 0, 0, 0, 0, 0, 0, 0}), 1, 0, 9),
            SocketAddress::v6(v6_groups({1, 0, 0, 0, 0, 0, 0, 0}), 1, 1, 0));
}

} // namespace
} // namespace tessaline::discovery
