/*
 * Tests the step from cached records to services that can be connected to. A table drives
 * make_endpoint, which turns one address, port and interface into a remote address with an
 * optional local one, or into nothing. The remaining tests fill a RecordCache and run
 * resolve_services over it, checking which instances become services, which port wins and how
 * several addresses of one host are listed. Nothing expires here: the records only need to be
 * present.
 */
#include "wireless/discovery/service_resolution.hpp"

#include <gtest/gtest.h>

#include "tests/wireless/discovery/cache_fixture.hpp"

namespace tessaline::discovery {
namespace {

using namespace testing;

// Fills the first bytes and byte 15 and leaves the rest zero, so v6({}, 1) is ::1 and v6({}, 0)
// the unspecified address.
IpAddress v6(std::initializer_list<std::uint8_t> leading, std::uint8_t last) {
  std::array<std::uint8_t, 16> bytes{};
  std::copy(leading.begin(), leading.end(), bytes.begin());
  bytes[15] = last;
  return IpAddress::v6(bytes);
}

const NetworkInterface ipv4_interface{SocketAddress::v4(IpAddress::v4(192, 168, 1, 20), 0), 24, 3, 3};
const NetworkInterface link_local_interface{SocketAddress::v6(v6({0xfe, 0x80}, 0x20), 0, 0, 12), 64, 12, 12};
// The local address has scope 0 while the IPv6 index is 12. This tells apart the two places a
// link-local scope could come from: the table expects 12, so the index is used.
const NetworkInterface global_ipv6_interface{SocketAddress::v6(v6({0x20, 0x01, 0x0d, 0xb8}, 0x20), 0, 0, 0), 64, 12,
                                             12};
// IPv6 index 0 leaves no scope to give a link-local remote, so such an address yields no endpoint
// here.
const NetworkInterface no_ipv6_interface{SocketAddress::v4(IpAddress::v4(10, 0, 0, 5), 0), 24, 4, 0};

struct EndpointCase {
  const char* name;
  IpAddress address;
  std::uint16_t port;
  NetworkInterface interface;
  // There are three outcomes: nothing for an address or port that cannot be used, an endpoint with
  // a local address when the remote is on the interface's own link, and an endpoint without one
  // otherwise.
  std::optional<ServiceEndpoint> expected;
};
void PrintTo(const EndpointCase& c, std::ostream* out) { *out << c.name; }

class MakeEndpoint : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(MakeEndpoint, GivesRemoteAndLocalAddress) {
  const auto& param = GetParam();
  EXPECT_EQ(make_endpoint(param.address, param.port, param.interface), param.expected);
}

const auto ipad_on_subnet = IpAddress::v4(192, 168, 1, 7);
const auto link_local_ipad = v6({0xfe, 0x80}, 0x07);
const auto global_ipad = v6({0x20, 0x01, 0x0d, 0xb8}, 0x07);

INSTANTIATE_TEST_SUITE_P(
    Table, MakeEndpoint,
    ::testing::Values(EndpointCase{"OnTheSubnet", ipad_on_subnet, 80, ipv4_interface,
                                   ServiceEndpoint{SocketAddress::v4(ipad_on_subnet, 80), ipv4_interface.local_addr}},
                      EndpointCase{"OffTheSubnet", IpAddress::v4(192, 168, 2, 7), 80, ipv4_interface,
                                   ServiceEndpoint{SocketAddress::v4(IpAddress::v4(192, 168, 2, 7), 80), std::nullopt}},
                      EndpointCase{"Ipv4SeenOnIpv6Interface", ipad_on_subnet, 80, link_local_interface,
                                   ServiceEndpoint{SocketAddress::v4(ipad_on_subnet, 80), std::nullopt}},
                      EndpointCase{"Unspecified", IpAddress::v4(0, 0, 0, 0), 80, ipv4_interface, std::nullopt},
                      EndpointCase{"Loopback", IpAddress::v4(127, 0, 0, 1), 80, ipv4_interface, std::nullopt},
                      EndpointCase{"MulticastLow", IpAddress::v4(224, 0, 0, 251), 80, ipv4_interface, std::nullopt},
                      EndpointCase{"MulticastHigh", IpAddress::v4(239, 1, 1, 1), 80, ipv4_interface, std::nullopt},
                      EndpointCase{"AboveMulticast", IpAddress::v4(240, 0, 0, 1), 80, ipv4_interface,
                                   ServiceEndpoint{SocketAddress::v4(IpAddress::v4(240, 0, 0, 1), 80), std::nullopt}},
                      EndpointCase{"Ipv4PortZero", ipad_on_subnet, 0, ipv4_interface, std::nullopt},
                      EndpointCase{"LinkLocalOnLinkLocalInterface", link_local_ipad, 80, link_local_interface,
                                   ServiceEndpoint{SocketAddress::v6(link_local_ipad, 80, 0, 12),
                                                   link_local_interface.local_addr}},
                      EndpointCase{"LinkLocalOnGlobalInterface", link_local_ipad, 80, global_ipv6_interface,
                                   ServiceEndpoint{SocketAddress::v6(link_local_ipad, 80, 0, 12), std::nullopt}},
                      EndpointCase{"LinkLocalWithoutIpv6Index", link_local_ipad, 80, no_ipv6_interface, std::nullopt},
                      EndpointCase{"LinkLocalPortZero", link_local_ipad, 0, link_local_interface, std::nullopt},
                      EndpointCase{"GlobalIpv6", global_ipad, 80, link_local_interface,
                                   ServiceEndpoint{SocketAddress::v6(global_ipad, 80, 0, 0), std::nullopt}},
                      EndpointCase{"Ipv6Unspecified", v6({}, 0), 80, link_local_interface, std::nullopt},
                      EndpointCase{"Ipv6Loopback", v6({}, 1), 80, link_local_interface, std::nullopt},
                      EndpointCase{"Ipv6Multicast", v6({0xff, 0x02}, 0xfb), 80, link_local_interface, std::nullopt},
                      EndpointCase{"Ipv6PortZero", global_ipad, 0, link_local_interface, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Each of the first three instances stops at a different point: no TXT or SRV, no address, and an
// address that make_endpoint refuses. Only the fourth may come out.
TEST(ResolveServices, NeedsTxtSrvAndAUsableAddress) {
  RecordCache cache;
  cache.ptr[instance_name("ptr-only")] = now + 9s;
  add_instance(cache, "no-address", "h0", 9, now + 9s, 2);
  add_instance(cache, "loopback-only", "h1", 9, now + 9s, 3);
  cache.addresses[{host_name("h1"), IpAddress::v4(127, 0, 0, 1)}] = now + 9s;
  add_instance(cache, "resolved", "h2", 9, now + 9s, 4);
  cache.addresses[{host_name("h2"), IpAddress::v4(192, 168, 1, 7)}] = now + 9s;
  // The IPv6 address is added between the two IPv4 ones, while the expected endpoints have both
  // IPv4 addresses first. The order therefore does not depend on when a record was stored.
  cache.addresses[{host_name("h2"), global_ipad}] = now + 9s;
  cache.addresses[{host_name("h2"), IpAddress::v4(192, 168, 2, 7)}] = now + 9s;

  const auto services = resolve_services(cache, ipv4_interface);
  ASSERT_EQ(services.size(), 1u);
  const auto& service = services[0];
  EXPECT_EQ(service.model, "iPad14,5");
  // 4 is the last argument given to add_instance for "resolved", so this shows that the service
  // came from that instance.
  EXPECT_EQ(service.id[0], 4);
  EXPECT_EQ(service.service_type, "");
  EXPECT_EQ(service.endpoints, (std::vector<ServiceEndpoint>{
                                   {SocketAddress::v4(IpAddress::v4(192, 168, 1, 7), 9), ipv4_interface.local_addr},
                                   {SocketAddress::v4(IpAddress::v4(192, 168, 2, 7), 9), std::nullopt},
                                   {SocketAddress::v6(global_ipad, 9, 0, 0), std::nullopt}}));
}

TEST(ResolveServices, UsesTheTxtPortOverTheSrvPort) {
  RecordCache cache;
  add_instance(cache, "a", "h", 9, now + 9s);
  // Set after add_instance has stored the SRV port 9, so both ports are present and the endpoint
  // shows which one is preferred.
  cache.txt[instance_name("a")].txt.port = 51000;
  cache.addresses[{host_name("h"), ipad_on_subnet}] = now + 9s;
  const auto services = resolve_services(cache, ipv4_interface);
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0].endpoints.at(0).remote.port, 51000);
}

// Refresh questions stop after 64 instances, but resolving must not. 70 instances share one host,
// so a single address record serves them all, and each has its own id from 0 to 69.
TEST(ResolveServices, CoversEveryInstanceNotOnlyTheRefreshedOnes) {
  RecordCache cache;
  for (int i = 0; i < 70; ++i) {
    add_instance(cache, "i" + std::to_string(i), "h", 9, now + 9s, static_cast<std::uint8_t>(i));
  }
  cache.addresses[{host_name("h"), ipad_on_subnet}] = now + 9s;
  EXPECT_EQ(resolve_services(cache, ipv4_interface).size(), 70u);
}

} // namespace
} // namespace tessaline::discovery
