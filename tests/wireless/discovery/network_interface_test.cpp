/*
 * Tests how platform adapters become the list of interfaces used for discovery. Most tests build
 * NetworkAdapter values by hand and compare the whole result of select_network_interfaces, so
 * order, prefix, scope and both indexes are checked along with the addresses. The last two go
 * through the real platform listing, narrowed by an environment variable, and need no particular
 * network hardware.
 */
#include "wireless/discovery/network_interface.hpp"

#include <gtest/gtest.h>

#include "tests/support/scratch_environment.hpp"

namespace tessaline::discovery {
namespace {

using platform::AdapterAddress;
using platform::AdapterAddressFamily;
using platform::AdapterKind;
using platform::NetworkAdapter;

// Only the first four address bytes are given; the others stay zero, which matters when addresses
// are compared whole.
AdapterAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint8_t prefix,
                  bool preferred = true) {
  return {AdapterAddressFamily::ipv4, {a, b, c, d}, prefix, preferred};
}

// Builds the adapter's form of an address, while ip6 below builds the form expected in the result.
// Both put the last byte at index 15 and leave the gap zero.
AdapterAddress v6(std::initializer_list<std::uint8_t> leading, std::uint8_t last, std::uint8_t prefix = 64,
                  bool preferred = true) {
  AdapterAddress address{AdapterAddressFamily::ipv6, {}, prefix, preferred};
  std::copy(leading.begin(), leading.end(), address.bytes.begin());
  address.bytes[15] = last;
  return address;
}

IpAddress ip6(std::initializer_list<std::uint8_t> leading, std::uint8_t last) {
  std::array<std::uint8_t, 16> bytes{};
  std::copy(leading.begin(), leading.end(), bytes.begin());
  bytes[15] = last;
  return IpAddress::v6(bytes);
}

// A usable adapter: up, able to multicast, of an ordinary kind, and with the same index for IPv4
// and IPv6. Tests then spoil one property at a time.
NetworkAdapter adapter(std::uint32_t index, std::vector<AdapterAddress> addresses) {
  return {"eth" + std::to_string(index), index, index, true, true, AdapterKind::other, std::move(addresses)};
}

NetworkInterface ipv4_record(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint8_t prefix,
                             std::uint32_t index, std::uint32_t ipv6_index) {
  return {SocketAddress::v4(IpAddress::v4(a, b, c, d), 0), prefix, index, ipv6_index};
}

// Each of the first five adapters has a good address and exactly one disqualifying property, so a
// leaked 10.0.x.1 names the broken rule by its third byte.
TEST(SelectNetworkInterfaces, KeepsOnlyUsableAdaptersAndPreferredAddresses) {
  auto down = adapter(2, {v4(10, 0, 2, 1, 24)});
  down.up = false;
  auto no_multicast = adapter(3, {v4(10, 0, 3, 1, 24)});
  no_multicast.multicast = false;
  auto loopback = adapter(4, {v4(10, 0, 4, 1, 24)});
  loopback.kind = AdapterKind::loopback;
  auto tunnel = adapter(5, {v4(10, 0, 5, 1, 24)});
  tunnel.kind = AdapterKind::tunnel;
  auto ppp = adapter(6, {v4(10, 0, 6, 1, 24)});
  ppp.kind = AdapterKind::point_to_point;
  const auto usable = adapter(7, {v4(10, 0, 7, 1, 24), v4(10, 0, 7, 2, 24, false), v4(0, 0, 0, 0, 8),
                                  v4(127, 0, 0, 1, 8), v6({}, 0), v6({}, 1), v6({0x20, 0x01}, 9, 64, false)});
  const std::vector<NetworkAdapter> adapters{down, no_multicast, loopback, tunnel, ppp, usable};
  EXPECT_EQ(select_network_interfaces(adapters), (std::vector<NetworkInterface>{ipv4_record(10, 0, 7, 1, 24, 7, 7)}));
}

// One IPv6 entry is kept per index, and the link-local one wins whichever order the adapter lists
// them in. Running both orders catches code that simply keeps the first or the last.
TEST(SelectNetworkInterfaces, PrefersTheLinkLocalAddressOfEachIpv6Index) {
  for (const bool link_local_first : {false, true}) {
    const auto global = v6({0x20, 0x01, 0x0d, 0xb8}, 5);
    const auto link = v6({0xfe, 0x80}, 1);
    const auto addresses = link_local_first ? std::vector{link, global} : std::vector{global, link};
    const std::vector<NetworkAdapter> adapters{adapter(9, addresses)};
    // The link-local result carries the IPv6 index 9 as its scope, since fe80::1 alone does not
    // say which link it is on.
    EXPECT_EQ(select_network_interfaces(adapters),
              (std::vector<NetworkInterface>{{SocketAddress::v6(ip6({0xfe, 0x80}, 1), 0, 0, 9), 64, 9, 9}}))
        << "link-local first: " << link_local_first;
  }
}

// Without a link-local address the first global one stands, here ::5 with prefix 64 and not ::6
// with 48. Its scope is 0 although the IPv6 index is still reported as 9.
TEST(SelectNetworkInterfaces, KeepsTheFirstGlobalAddressWithoutScope) {
  const std::vector<NetworkAdapter> adapters{
      adapter(9, {v6({0x20, 0x01, 0x0d, 0xb8}, 5, 64), v6({0x20, 0x01, 0x0d, 0xb8}, 6, 48)})};
  EXPECT_EQ(select_network_interfaces(adapters),
            (std::vector<NetworkInterface>{{SocketAddress::v6(ip6({0x20, 0x01, 0x0d, 0xb8}, 5), 0, 0, 0), 64, 9, 9}}));
}

TEST(SelectNetworkInterfaces, SkipsIpv6OnAnAdapterWithoutAnIpv6Index) {
  auto no_ipv6 = adapter(4, {v4(10, 0, 0, 5, 24), v6({0xfe, 0x80}, 1)});
  // Index 0 means the adapter has no IPv6, so even a preferred link-local address is dropped while
  // the IPv4 address stays.
  no_ipv6.ipv6_if_index = 0;
  const std::vector<NetworkAdapter> adapters{no_ipv6};
  EXPECT_EQ(select_network_interfaces(adapters), (std::vector<NetworkInterface>{ipv4_record(10, 0, 0, 5, 24, 4, 0)}));
}

TEST(SelectNetworkInterfaces, SortsIpv4BeforeIpv6AndRemovesDuplicates) {
  const std::vector<NetworkAdapter> adapters{
      adapter(3, {v6({0xfe, 0x80}, 3), v4(192, 168, 1, 20, 24)}),
      adapter(2, {v4(10, 0, 0, 5, 24), v6({0xfe, 0x80}, 2)}),
      adapter(3, {v4(192, 168, 1, 20, 24)}), // the same address, prefix and indexes again
  };
  EXPECT_EQ(select_network_interfaces(adapters),
            (std::vector<NetworkInterface>{ipv4_record(10, 0, 0, 5, 24, 2, 2),
                                           ipv4_record(192, 168, 1, 20, 24, 3, 3),
                                           {SocketAddress::v6(ip6({0xfe, 0x80}, 2), 0, 0, 2), 64, 2, 2},
                                           {SocketAddress::v6(ip6({0xfe, 0x80}, 3), 0, 0, 3), 64, 3, 3}}));
}

TEST(ListNetworkInterfaces, FindsNothingOnLoopbackAlone) {
  const tessaline::testing::ScopedEnvironment only_loopback("TESSALINE_NETWORK_INTERFACES", "lo");
  const auto adapters = platform::list_network_adapters();
  ASSERT_TRUE(adapters) << adapters.error().message;
  // The platform listing still reports loopback; it is the selection step that removes it, so the
  // interface list below is empty without being an error.
  ASSERT_EQ(adapters->size(), 1u);
  EXPECT_EQ(adapters->at(0).name, "lo");
  EXPECT_EQ(adapters->at(0).kind, AdapterKind::loopback);
  const auto interfaces = list_network_interfaces();
  ASSERT_TRUE(interfaces) << interfaces.error().message;
  EXPECT_TRUE(interfaces->empty());
}

TEST(ListNetworkInterfaces, AnEmptyAllowListGivesNoAdapter) {
  const tessaline::testing::ScopedEnvironment none("TESSALINE_NETWORK_INTERFACES", "");
  const auto adapters = platform::list_network_adapters();
  // Having no adapter to report is a success with an empty list, not a failure.
  ASSERT_TRUE(adapters) << adapters.error().message;
  EXPECT_TRUE(adapters->empty());
}

} // namespace
} // namespace tessaline::discovery
