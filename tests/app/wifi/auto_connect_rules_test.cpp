#include "app/wifi/auto_connect_rules.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "wifi_test_support.hpp"

namespace tessaline::wifi {
namespace {

using namespace testing;
using discovery::DiscoveredService;

class AutoConnect : public ::testing::Test {
protected:
  protocol::MemoryTrustStore production{pc_local_id()};
  protocol::MemoryTrustStore lab{pc_local_id()};
  TrustDomains domains{&production, &lab};
  ReconnectHolds holds;
  ReconnectHolds::TimePoint now{std::chrono::seconds(100)};

  void trust(const protocol::StoredPeer& peer) { ASSERT_TRUE(production.save_peer(peer)); }

  std::optional<AutoConnectChoice> choose(const std::vector<DiscoveredService>& services,
                                          std::optional<protocol::PeerId> requested = std::nullopt, bool twin = false) {
    return choose_auto_connect(services, requested, domains, holds, now, [&](const auto&) { return twin; });
  }
};

struct CandidateCase {
  std::string name;
  std::optional<discovery::PresenceTag> target;
  std::optional<discovery::PresenceTag> owner;
  bool busy;
  bool allow_busy;
  bool candidate;
};

class CandidatePresence : public AutoConnect, public ::testing::WithParamInterface<CandidateCase> {};

TEST_P(CandidatePresence, NamesThisPcTheWayItsStateAsks) {
  const CandidateCase& c = GetParam();
  trust(trusted(0x10));
  DiscoveredService service = ipad(0x10);
  service.presence->target = c.target;
  service.presence->owner = c.owner;
  service.presence->busy = c.busy;
  EXPECT_EQ(is_auto_connect_candidate(service, c.allow_busy, domains), c.candidate);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CandidatePresence,
    ::testing::Values(CandidateCase{"FreeForThisPc", this_pc, std::nullopt, false, false, true},
                      CandidateCase{"FreeForAnotherPc", other_pc, std::nullopt, false, false, false},
                      CandidateCase{"FreeWithoutTarget", std::nullopt, std::nullopt, false, false, false},
                      CandidateCase{"TargetAndOwnerBoth", this_pc, this_pc, false, false, false},
                      CandidateCase{"BusyForThisPcNotAllowed", std::nullopt, this_pc, true, false, false},
                      CandidateCase{"BusyForThisPcAllowed", std::nullopt, this_pc, true, true, true},
                      CandidateCase{"BusyForAnotherPc", std::nullopt, other_pc, true, true, false},
                      CandidateCase{"BusyWithTargetToo", this_pc, this_pc, true, true, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(AutoConnect, NeedsPresenceAddressAndTrust) {
  DiscoveredService untrusted = ipad(0x10);
  EXPECT_FALSE(is_auto_connect_candidate(untrusted, false, domains));
  trust(trusted(0x10));
  EXPECT_TRUE(is_auto_connect_candidate(untrusted, false, domains));

  DiscoveredService silent = ipad(0x10);
  silent.presence.reset();
  EXPECT_FALSE(is_auto_connect_candidate(silent, false, domains));
  DiscoveredService unreachable = ipad(0x10);
  unreachable.endpoints.clear();
  EXPECT_FALSE(is_auto_connect_candidate(unreachable, false, domains));
}

TEST_F(AutoConnect, LabIpadsAreTrustedOnlyInTheLabStore) {
  trust(trusted(0x10));
  const DiscoveredService lab_ipad = ipad(0x10, 7, 49152, lab_service_type);
  EXPECT_FALSE(is_auto_connect_candidate(lab_ipad, false, domains));
  ASSERT_TRUE(lab.save_peer(trusted(0x10)));
  EXPECT_TRUE(is_auto_connect_candidate(lab_ipad, false, domains));
  // Without a lab domain the same service type is trusted in production.
  ASSERT_TRUE(lab.remove_peer(peer_id(0x10)));
  EXPECT_TRUE(is_auto_connect_candidate(lab_ipad, false, TrustDomains{&production, nullptr}));
}

TEST_F(AutoConnect, AfterADisconnectWaitsForANewerWake) {
  trust(trusted(0x10, protocol::Wake{7, false, true}));
  EXPECT_FALSE(is_auto_connect_candidate(ipad(0x10, 7), false, domains));
  EXPECT_TRUE(is_auto_connect_candidate(ipad(0x10, 8), false, domains));
  // Busy for this PC after a disconnect: the disconnect still stands.
  DiscoveredService busy = ipad(0x10, 8);
  busy.presence->busy = true;
  busy.presence->target.reset();
  busy.presence->owner = this_pc;
  EXPECT_FALSE(is_auto_connect_candidate(busy, true, domains));
}

TEST_F(AutoConnect, AnOlderCompactWakeIsNoCandidate) {
  trust(trusted(0x10, protocol::Wake{9, true, false}));
  EXPECT_FALSE(is_auto_connect_candidate(ipad(0x10, 8), false, domains));
  EXPECT_TRUE(is_auto_connect_candidate(ipad(0x10, 9), false, domains));
}

TEST_F(AutoConnect, StartsOnlyTheOneEligibleIpad) {
  trust(trusted(0x10));
  const std::vector<DiscoveredService> services = {ipad(0x20), ipad(0x10)};
  auto choice = choose(services);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->index, 1u);
  EXPECT_EQ(choice->endpoint, protocol::wifi_endpoint(peer_id(0x10)));
  EXPECT_EQ(choice->mode, StartMode::automatic);
}

TEST_F(AutoConnect, TwoEligibleIpadsStartNothing) {
  trust(trusted(0x10));
  trust(trusted(0x20));
  EXPECT_FALSE(choose({ipad(0x10), ipad(0x20)}));
}

TEST_F(AutoConnect, AHeldIpadIsNotStarted) {
  trust(trusted(0x10));
  const std::vector<DiscoveredService> services = {ipad(0x10)};
  holds.hold(HoldKey{false, peer_id(0x10)}, now, services, true);
  EXPECT_FALSE(choose(services));
  now += ReconnectHolds::hold_time - std::chrono::milliseconds(1);
  EXPECT_FALSE(choose(services));
  now += std::chrono::milliseconds(1);
  EXPECT_TRUE(choose(services));
}

TEST_F(AutoConnect, AHoldOnOneOfTwoLeavesTheOtherTheOnlyOne) {
  trust(trusted(0x10));
  trust(trusted(0x20));
  const std::vector<DiscoveredService> services = {ipad(0x10), ipad(0x20)};
  holds.hold(HoldKey{false, peer_id(0x10)}, now, services, true);
  auto choice = choose(services);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->index, 1u);
}

TEST_F(AutoConnect, StoredEndpointAndStartModes) {
  trust(trusted(0x10, {}, "ble-id:bluetoothle#abc"));
  const std::vector<DiscoveredService> services = {ipad(0x10)};
  auto twin = choose(services, std::nullopt, true);
  ASSERT_TRUE(twin);
  EXPECT_EQ(twin->endpoint, "ble-id:bluetoothle#abc");
  EXPECT_EQ(twin->mode, StartMode::automatic_twin);

  auto requested = choose(services, peer_id(0x10), true);
  ASSERT_TRUE(requested);
  EXPECT_EQ(requested->mode, StartMode::automatic_requested);
}

TEST_F(AutoConnect, ARequestedIdPicksAmongSeveralAndNeverALabIpad) {
  trust(trusted(0x10));
  trust(trusted(0x20));
  ASSERT_TRUE(lab.save_peer(trusted(0x20)));
  const std::vector<DiscoveredService> services = {ipad(0x20, 7, 49152, lab_service_type), ipad(0x10), ipad(0x20)};
  auto choice = choose(services, peer_id(0x20));
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->index, 2u);
  EXPECT_EQ(choice->mode, StartMode::automatic_requested);
  EXPECT_FALSE(choose({services[0]}, peer_id(0x20)));
}

} // namespace
} // namespace tessaline::wifi
