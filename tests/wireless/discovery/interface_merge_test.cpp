/*
 * Checks how the service lists of several network interfaces become one device list, and how two
 * such lists are compared. Reports with the same id merge into one device: presences decide
 * whether one report replaces the other or their endpoints are united, then the endpoints are
 * deduplicated and ranked by reach. Reports sit in a map keyed by interface, so they are visited
 * in key order, not in the order a test writes them; the ethernet comes before the Wi-Fi.
 */
#include "wireless/discovery/interface_merge.hpp"

#include <gtest/gtest.h>

namespace tessaline::discovery {
namespace {

const NetworkInterface wifi{SocketAddress::v4(IpAddress::v4(192, 168, 1, 20), 0), 24, 3, 3};
const NetworkInterface ethernet{SocketAddress::v4(IpAddress::v4(10, 0, 0, 5), 0), 24, 4, 4};

// Gives fe80::last; the bytes not set here are zero.
IpAddress link_local(std::uint8_t last) {
  std::array<std::uint8_t, 16> bytes{0xfe, 0x80};
  bytes[15] = last;
  return IpAddress::v6(bytes);
}

// Scope 3 ties the address to one link, which a link-local address needs to be reachable.
const NetworkInterface wifi_v6{SocketAddress::v6(link_local(0x20), 0, 0, 3), 64, 3, 3};

// `local` is the interface address the endpoint was seen through; without it the endpoint is
// unbound. IPv6 endpoints get scope 0 here, so tests that need a scope build the SocketAddress
// themselves.
ServiceEndpoint endpoint(IpAddress address, std::uint16_t port = 51000,
                         std::optional<SocketAddress> local = std::nullopt) {
  if (address.family == IpFamily::ipv4)
    return {SocketAddress::v4(address, port), local};
  return {SocketAddress::v6(address, port, 0, 0), local};
}

// The default instance makes two presences comparable by wake; a test passes another instance to
// prevent that.
Presence presence(std::uint32_t wake, bool busy = false, std::uint8_t instance = 1) {
  Presence value;
  value.instance[0] = instance;
  value.wake = wake;
  value.busy = busy;
  return value;
}

// The default id makes reports from different interfaces describe one device. The service type
// stays unset, since the merge fills it in from its argument.
DiscoveredService service(std::vector<ServiceEndpoint> endpoints, std::optional<Presence> presence_value,
                          std::string model = "iPad14,5", std::uint8_t id = 1) {
  DiscoveredService value;
  value.model = std::move(model);
  value.endpoints = std::move(endpoints);
  value.presence = presence_value;
  value.id[0] = id;
  return value;
}

// This address lies in the Wi-Fi's subnet and the next one in the ethernet's.
const auto at_home = IpAddress::v4(192, 168, 1, 7);
const auto at_work = IpAddress::v4(10, 0, 0, 9);

TEST(MergeInterfaceReports, UnitesTheEndpointsOfOneAnnouncementSeenTwice) {
  const std::map<NetworkInterface, InterfaceServices> reports{
      {wifi, {{service({endpoint(at_work), endpoint(at_home, 51000, wifi.local_addr)}, presence(5))}, false}},
      {ethernet, {{service({endpoint(at_work, 51000, ethernet.local_addr)}, presence(5))}, false}}};
  const auto merged = merge_interface_reports("_tessaline._udp", reports);
  // Same id and equal presences: neither report is newer, so both contribute endpoints.
  ASSERT_EQ(merged.services.size(), 1u);
  const auto& device = merged.services[0];
  EXPECT_EQ(device.service_type, "_tessaline._udp");
  EXPECT_EQ(device.presence, presence(5));
  // 10.0.0.9 is on the ethernet's subnet through its report there, and its unbound duplicate from the Wi-Fi
  // report goes; both same-subnet endpoints come first, ordered by address.
  EXPECT_EQ(device.endpoints, (std::vector<ServiceEndpoint>{endpoint(at_work, 51000, ethernet.local_addr),
                                                            endpoint(at_home, 51000, wifi.local_addr)}));
  EXPECT_FALSE(merged.access_denied);
}

TEST(MergeInterfaceReports, RanksEndpointsByReach) {
  const auto global = [] {
    std::array<std::uint8_t, 16> bytes{0x20, 0x01, 0x0d, 0xb8};
    bytes[15] = 7;
    return IpAddress::v6(bytes);
  }();
  // The two link-local endpoints differ in what ranks them: this one has a scope and a local
  // address, the next has neither and ends up last.
  ServiceEndpoint scoped_link_local{SocketAddress::v6(link_local(7), 51000, 0, 3), wifi_v6.local_addr};
  ServiceEndpoint unscoped_link_local{SocketAddress::v6(link_local(8), 51000, 0, 0), std::nullopt};
  const std::map<NetworkInterface, InterfaceServices> reports{
      {wifi, {{service({endpoint(IpAddress::v4(172, 16, 0, 1)), endpoint(at_home, 51000, wifi.local_addr)}, {})}}},
      {wifi_v6, {{service({unscoped_link_local, endpoint(at_home), scoped_link_local, endpoint(global)}, {})}}}};
  const auto merged = merge_interface_reports("_tessaline._udp", reports);
  ASSERT_EQ(merged.services.size(), 1u);
  EXPECT_EQ(merged.services[0].endpoints,
            (std::vector<ServiceEndpoint>{endpoint(at_home, 51000, wifi.local_addr), // same subnet
                                          endpoint(global), scoped_link_local,       // scoped IPv6
                                          endpoint(IpAddress::v4(172, 16, 0, 1)),    // unverified
                                          unscoped_link_local}));
}

// The expectation is either one report's endpoints with its presence, or both reports' endpoints
// and no presence when neither can be called newer.
struct NewerCase {
  const char* name;
  Presence first;
  Presence second;
  std::vector<ServiceEndpoint> expected_endpoints;
  std::optional<Presence> expected_presence;
};
void PrintTo(const NewerCase& c, std::ostream* out) { *out << c.name; }

class MergeKeepsTheNewerAnnouncement : public ::testing::TestWithParam<NewerCase> {};

// Wake wraps around at 32 bits, so newer means a forward distance below half the range: from
// 4294967295 to 0 is one step forward, while 0 and 0x80000000 are equally far apart both ways and
// cannot be ordered.
TEST_P(MergeKeepsTheNewerAnnouncement, ComparingWakeAsASerialNumber) {
  const auto& param = GetParam();
  // The first report comes from the interface that sorts first.
  const std::map<NetworkInterface, InterfaceServices> reports{
      {ethernet, {{service({endpoint(at_work)}, param.first, "first")}, false}},
      {wifi, {{service({endpoint(at_home)}, param.second, "second")}, false}}};
  const auto merged = merge_interface_reports("_tessaline._udp", reports);
  ASSERT_EQ(merged.services.size(), 1u);
  EXPECT_EQ(merged.services[0].endpoints, param.expected_endpoints);
  EXPECT_EQ(merged.services[0].presence, param.expected_presence);
}

// The first six cases, apart from the half-range one, come in mirrored pairs, so the result must
// not depend on which interface is visited first. With equal wakes the idle presence wins. With
// different instances the wakes 9 and 1 say nothing about age, so both endpoints stay.
INSTANTIATE_TEST_SUITE_P(
    Table, MergeKeepsTheNewerAnnouncement,
    ::testing::Values(
        NewerCase{"LargerWakeIsNewer", presence(5), presence(6), {endpoint(at_home)}, presence(6)},
        NewerCase{"SmallerWakeIsOlder", presence(6), presence(5), {endpoint(at_work)}, presence(6)},
        NewerCase{"ZeroAfterTheLargestIsNewer", presence(4294967295u), presence(0), {endpoint(at_home)}, presence(0)},
        NewerCase{"TheLargestAfterZeroIsOlder", presence(0), presence(4294967295u), {endpoint(at_work)}, presence(0)},
        NewerCase{"HalfTheCounterApartIsNeither",
                  presence(0),
                  presence(0x8000'0000u),
                  {endpoint(at_work), endpoint(at_home)},
                  std::nullopt},
        NewerCase{"IdleBeatsBusyOfTheSameWake",
                  presence(5, true),
                  presence(5, false),
                  {endpoint(at_home)},
                  presence(5, false)},
        NewerCase{"BusyLosesToIdleOfTheSameWake",
                  presence(5, false),
                  presence(5, true),
                  {endpoint(at_work)},
                  presence(5, false)},
        NewerCase{"OtherInstanceIsNotCompared",
                  presence(9, false, 1),
                  presence(1, false, 2),
                  {endpoint(at_work), endpoint(at_home)},
                  std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The older report, wake 5 against 6, is visited second. Its model must be dropped along with its
// endpoints, or the last visited name would win.
TEST(MergeInterfaceReports, AnIgnoredReportChangesNothing) {
  const std::map<NetworkInterface, InterfaceServices> reports{
      {ethernet, {{service({endpoint(at_work)}, presence(6), "kept")}, false}},
      {wifi, {{service({endpoint(at_home)}, presence(5), "ignored")}, false}}};
  const auto merged = merge_interface_reports("_tessaline._udp", reports);
  ASSERT_EQ(merged.services.size(), 1u);
  EXPECT_EQ(merged.services[0].model, "kept");
}

// Two absent presences count as equal, so the reports are united and the model comes from the one
// visited last, here the Wi-Fi's.
TEST(MergeInterfaceReports, TheLaterModelWinsAndAbsentPresencesAgree) {
  const std::map<NetworkInterface, InterfaceServices> reports{
      {ethernet, {{service({endpoint(at_work)}, std::nullopt, "old name")}, false}},
      {wifi, {{service({endpoint(at_home)}, std::nullopt, "new name")}, false}}};
  const auto merged = merge_interface_reports("_tessalinelab._udp", reports);
  ASSERT_EQ(merged.services.size(), 1u);
  EXPECT_EQ(merged.services[0].model, "new name");
  EXPECT_EQ(merged.services[0].service_type, "_tessalinelab._udp");
  EXPECT_EQ(merged.services[0].endpoints.size(), 2u);
}

TEST(MergeInterfaceReports, OrdersDevicesByIdAndRemovesEqualEndpoints) {
  const std::map<NetworkInterface, InterfaceServices> reports{
      {wifi,
       {{service({endpoint(at_home), endpoint(at_home)}, std::nullopt, "b", 9),
         service({endpoint(at_home)}, std::nullopt, "a", 2)},
        false}}};
  const auto merged = merge_interface_reports("_tessaline._udp", reports);
  ASSERT_EQ(merged.services.size(), 2u);
  EXPECT_EQ(merged.services[0].model, "a");
  EXPECT_EQ(merged.services[1].model, "b");
  EXPECT_EQ(merged.services[1].endpoints, (std::vector<ServiceEndpoint>{endpoint(at_home)}));
}

TEST(MergeInterfaceReports, FlagsAccessDeniedOnlyWhenEveryInterfaceReportsIt) {
  // No interfaces at all is not a denial, although "every" would hold for an empty set.
  EXPECT_FALSE(merge_interface_reports("_tessaline._udp", {}).access_denied);
  EXPECT_TRUE(merge_interface_reports("_tessaline._udp", {{wifi, {{}, true}}, {ethernet, {{}, true}}}).access_denied);
  // One interface that could look is enough to clear the flag.
  EXPECT_FALSE(merge_interface_reports("_tessaline._udp", {{wifi, {{}, true}}, {ethernet, {{}, false}}}).access_denied);
  EXPECT_TRUE(merge_interface_reports("_tessaline._udp", {}).services.empty());
}

// The third argument is how many leading entries to compare. Each change starts again from a copy
// of `a`, so a single field differs at a time and a comparison that skips that field fails here.
TEST(SameServiceLists, ComparesTheFirstEntriesFieldByField) {
  const std::vector<DiscoveredService> a{service({endpoint(at_home)}, presence(5)),
                                         service({endpoint(at_work)}, std::nullopt)};
  auto b = a;
  EXPECT_TRUE(same_service_lists(a, b, 2));
  b[1].endpoints[0].remote.port = 1;
  EXPECT_FALSE(same_service_lists(a, b, 2));
  // The changed port is in the second entry, outside a count of 1.
  EXPECT_TRUE(same_service_lists(a, b, 1));
  b = a;
  // Instance, wake and busy still match, so the target alone must make the presences differ.
  b[0].presence->target = PresenceTag{1, 2, 3, 4};
  EXPECT_FALSE(same_service_lists(a, b, 1));
  b = a;
  // The remote address is unchanged: the same device reached through another interface counts as a
  // change.
  b[0].endpoints[0].local = wifi.local_addr;
  EXPECT_FALSE(same_service_lists(a, b, 1));
  b = a;
  b[0].service_type = "_tessaline._udp";
  EXPECT_FALSE(same_service_lists(a, b, 1));
}

// Address and port stay equal throughout. The same link-local address in scope 3 and in scope 4
// can belong to different devices, so the scope must count.
TEST(SameServiceLists, ComparesIpv6FlowAndScope) {
  const std::vector<DiscoveredService> a{service({{SocketAddress::v6(link_local(7), 1, 0, 3), std::nullopt}}, {})};
  auto b = a;
  b[0].endpoints[0].remote.scope_id = 4;
  EXPECT_FALSE(same_service_lists(a, b, 1));
  b = a;
  b[0].endpoints[0].remote.flow_info = 1;
  EXPECT_FALSE(same_service_lists(a, b, 1));
}

TEST(SameServiceLists, ACountBeyondAListIsFalse) {
  const std::vector<DiscoveredService> a{service({endpoint(at_home)}, {})};
  // Even a list compared with itself is unequal when the count exceeds its one entry, so callers
  // need not check the sizes first.
  EXPECT_FALSE(same_service_lists(a, a, 2));
  // With a count of 0 there is nothing to differ.
  EXPECT_TRUE(same_service_lists(a, a, 0));
}

} // namespace
} // namespace tessaline::discovery
