// Interface listing against real links: a network namespace of the test's own with veth pairs in it. Nothing
// here sends a packet.
#include <gtest/gtest.h>

#include "tests/support/network_namespace.hpp"
#include "tests/support/result_assertion.hpp"
#include "tests/support/scratch_environment.hpp"
#include "wireless/discovery/network_interface.hpp"

namespace tessaline::discovery {
namespace {

using tessaline::testing::NetworkNamespace;
using tessaline::testing::ScopedEnvironment;
using tessaline::testing::succeeded;

// The gap between the leading bytes and the last is zero, so ip6({0xfe, 0x80}, 1) is the fe80::1
// given to tslA.
IpAddress ip6(std::initializer_list<std::uint8_t> leading, std::uint8_t last) {
  std::array<std::uint8_t, 16> bytes{};
  std::copy(leading.begin(), leading.end(), bytes.begin());
  bytes[15] = last;
  return IpAddress::v6(bytes);
}

// Gives each test a fresh namespace with two veth pairs, tslA with tslB and tslC with tslD, each
// end set up to exercise a different selection rule. Listings must go through the helpers, which
// run inside the namespace; a direct call would see the host's links.
class InterfacesInANamespace : public ::testing::Test {
protected:
  void SetUp() override {
    auto created = NetworkNamespace::create("if");
    // Creating a namespace may not be possible on the machine running the tests. Skipping in SetUp
    // also keeps the test body from running, so space_ is not used while empty.
    if (!created)
      GTEST_SKIP() << created.error().message;
    space_.emplace(std::move(*created));
    // The links stay down in this batch. Address generation has to be off before a link comes up,
    // or the kernel would add fe80:: addresses that the expected lists do not contain.
    const std::vector<std::vector<std::string>> commands{
        {"link", "set", "lo", "up"},
        {"link", "add", "tslA", "type", "veth", "peer", "name", "tslB"},
        {"link", "add", "tslC", "type", "veth", "peer", "name", "tslD"},
        // No generated link-local addresses: the test names every address itself.
        {"link", "set", "tslA", "addrgenmode", "none"},
        {"link", "set", "tslB", "addrgenmode", "none"},
        {"link", "set", "tslC", "addrgenmode", "none"},
        {"link", "set", "tslD", "addrgenmode", "none"},
        {"link", "set", "tslC", "multicast", "off"},
    };
    // A failed assertion leaves SetUp at once and the body is not run, so no test sees a
    // half-built namespace.
    for (const auto& command : commands)
      ASSERT_TRUE(succeeded(space_->ip(command)));
    // Duplicate-address detection on tslB retries only every ten minutes, so its address stays tentative.
    ASSERT_TRUE(succeeded(space_->exec({"sysctl", "-q", "-w", "net.ipv6.neigh.tslB.retrans_time_ms=600000"})));
    // With IPv6 disabled, tslD is expected to report IPv6 index 0 while its IPv4 address is still
    // listed.
    ASSERT_TRUE(succeeded(space_->exec({"sysctl", "-q", "-w", "net.ipv6.conf.tslD.disable_ipv6=1"})));
    // Addresses go on before the links come up. The nodad ones on tslA skip duplicate-address
    // detection and are usable at once; the one on tslB leaves it out so that it has to go through
    // detection and stays tentative.
    const std::vector<std::vector<std::string>> addresses{
        {"addr", "add", "10.201.0.1/24", "dev", "tslA"},
        {"addr", "add", "2001:db8:34::1/64", "dev", "tslA", "nodad"},
        {"addr", "add", "fe80::1/64", "dev", "tslA", "nodad"},
        {"addr", "add", "10.201.0.2/24", "dev", "tslB"},
        {"addr", "add", "2001:db8:34::2/64", "dev", "tslB"},
        {"addr", "add", "10.202.0.1/24", "dev", "tslC"},
        {"addr", "add", "10.202.0.2/16", "dev", "tslD"},
        {"link", "set", "tslA", "up"},
        {"link", "set", "tslB", "up"},
        {"link", "set", "tslC", "up"},
        {"link", "set", "tslD", "up"},
    };
    for (const auto& command : addresses)
      ASSERT_TRUE(succeeded(space_->ip(command)));
  }

  // Two results are nested here: the outer one from entering the namespace, the inner one from the
  // listing itself. Either failure gives an empty list, which callers notice as a missing adapter.
  std::vector<platform::NetworkAdapter> adapters() const {
    auto listed = space_->inside([] { return platform::list_network_adapters(); });
    if (!listed || !*listed)
      return {};
    return std::move(**listed);
  }

  // Indexes are assigned by the kernel, so tests look them up by name. 0 means not found, as real
  // interface indexes start at 1.
  std::uint32_t index_of(const std::string& name) const {
    for (const auto& adapter : adapters())
      if (adapter.name == name)
        return adapter.if_index;
    return 0;
  }

  // Unlike adapters(), this keeps the error: a failure to enter the namespace is passed on, and
  // otherwise the listing's own result is returned as it is.
  Result<std::vector<NetworkInterface>> listing() const {
    auto result = space_->inside([] { return list_network_interfaces(); });
    if (!result)
      return std::unexpected(result.error());
    return *result;
  }

  // Lists until the result is `expected` (links and addresses settle a moment after the commands).
  std::vector<NetworkInterface> settled_listing(const std::vector<NetworkInterface>& expected) const {
    // Kept outside the wait so that, if the expected list never appears, the caller's comparison
    // prints the last list seen.
    std::vector<NetworkInterface> last;
    space_->wait_until([&] {
      last = listing().value_or(std::vector<NetworkInterface>{});
      return last == expected;
    });
    return last;
  }

  // Optional because SetUp can skip before a namespace exists.
  std::optional<NetworkNamespace> space_;
  // Set when the fixture is constructed, so it already applies to the index lookups. It names all
  // five links, which leaves the dropping of lo and tslC to the selection rules and not to this
  // filter.
  ScopedEnvironment names_{"TESSALINE_NETWORK_INTERFACES", "lo,tslA,tslB,tslC,tslD"};
};

TEST_F(InterfacesInANamespace, ListsTheVethAddressesAndNotLoopback) {
  const auto a = index_of("tslA");
  const auto b = index_of("tslB");
  const auto d = index_of("tslD");
  ASSERT_NE(a, 0u);
  // IPv4 entries come before the IPv6 one, and each keeps the prefix of its own address, 16 for
  // tslD against 24 for the others.
  const std::vector<NetworkInterface> expected{
      {SocketAddress::v4(IpAddress::v4(10, 201, 0, 1), 0), 24, a, a},
      {SocketAddress::v4(IpAddress::v4(10, 201, 0, 2), 0), 24, b, b},
      {SocketAddress::v4(IpAddress::v4(10, 202, 0, 2), 0), 16, d, 0}, // IPv6 off on tslD
      // tslA's link-local address wins over its global one; tslB's only IPv6 address is still tentative and
      // tslC cannot multicast.
      {SocketAddress::v6(ip6({0xfe, 0x80}, 1), 0, 0, a), 64, a, a},
  };
  EXPECT_EQ(settled_listing(expected), expected);
}

TEST_F(InterfacesInANamespace, ReportsATentativeAddressAsNotPreferred) {
  std::optional<platform::NetworkAdapter> b;
  // The adapter may be listed before its link is up, so b is refreshed on each try and the wait
  // ends only once it reports up.
  space_->wait_until([&] {
    for (const auto& adapter : adapters())
      if (adapter.name == "tslB")
        b = adapter;
    return b && b->up;
  });
  ASSERT_TRUE(b);
  // This is 2001:db8:34::2 as raw bytes, with preferred false. The platform listing must still
  // report it, since leaving it out is the job of the selection step.
  platform::AdapterAddress tentative{
      platform::AdapterAddressFamily::ipv6, {0x20, 0x01, 0x0d, 0xb8, 0x00, 0x34}, 64, false};
  tentative.bytes[15] = 2;
  EXPECT_NE(std::find(b->addresses.begin(), b->addresses.end(), tentative), b->addresses.end());
  EXPECT_EQ(b->kind, platform::AdapterKind::other);
  EXPECT_TRUE(b->multicast);
}

TEST_F(InterfacesInANamespace, ListsOnlyTheNamedAdapters) {
  const auto a = index_of("tslA");
  // Takes the place of the fixture's wider list. tslB keeps its address and stays up, so only the
  // filter can remove it.
  const ScopedEnvironment only_a("TESSALINE_NETWORK_INTERFACES", "tslA");
  const std::vector<NetworkInterface> expected{
      {SocketAddress::v4(IpAddress::v4(10, 201, 0, 1), 0), 24, a, a},
      {SocketAddress::v6(ip6({0xfe, 0x80}, 1), 0, 0, a), 64, a, a},
  };
  EXPECT_EQ(settled_listing(expected), expected);
  const ScopedEnvironment none("TESSALINE_NETWORK_INTERFACES", "");
  EXPECT_EQ(listing().value(), std::vector<NetworkInterface>{});
}

// Taking down one end of a veth pair must remove both ends from the listing, though only one was
// changed.
TEST_F(InterfacesInANamespace, DropsALinkThatGoesDown) {
  const auto a = index_of("tslA");
  const auto b = index_of("tslB");
  const ScopedEnvironment pair("TESSALINE_NETWORK_INTERFACES", "tslA,tslB");
  const std::vector<NetworkInterface> up{
      {SocketAddress::v4(IpAddress::v4(10, 201, 0, 1), 0), 24, a, a},
      {SocketAddress::v4(IpAddress::v4(10, 201, 0, 2), 0), 24, b, b},
      {SocketAddress::v6(ip6({0xfe, 0x80}, 1), 0, 0, a), 64, a, a},
  };
  // Waiting for the full list first proves that the entries were there, so the empty list later is
  // a real change and not links that had yet to settle.
  ASSERT_EQ(settled_listing(up), up);
  ASSERT_TRUE(succeeded(space_->ip({"link", "set", "tslB", "down"})));
  // tslB is down and tslA has lost its carrier with it.
  EXPECT_EQ(settled_listing({}), std::vector<NetworkInterface>{});
  // Both adapters are still reported by the platform, now not up. That shows the interfaces
  // vanished through the up check and not because the links were gone.
  const auto listed = adapters();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_FALSE(listed[0].up);
  EXPECT_FALSE(listed[1].up);
}

} // namespace
} // namespace tessaline::discovery
