/*
 * Pins down how long ReconnectHolds keeps an iPad off after a disconnect. A hold starts with the
 * services seen at that moment, and later discovery lists are compared with them: a changed
 * advertisement lifts the hold, an empty list does not. Without a change it ends after three
 * seconds. The time is passed in as an argument, so the tests move `now` by hand instead of
 * sleeping.
 */
#include "app/wifi/reconnect_holds.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "wifi_test_support.hpp"

namespace tessaline::wifi {
namespace {

using namespace testing;
using discovery::DiscoveredService;

class Holds : public ::testing::Test {
protected:
  ReconnectHolds holds;
  ReconnectHolds::TimePoint now{std::chrono::seconds(50)};
  // The first member picks the domain: false is production, true (see lab_key below) is the lab.
  const HoldKey key{false, peer_id(0x10)};
  const std::vector<DiscoveredService> seen = {ipad(0x10, 7, 49152)};

  void take(const std::vector<DiscoveredService>& services) { holds.take_discovery(services, true, now); }
};

TEST_F(Holds, EndsExactlyThreeSecondsAfterTheDisconnect) {
  holds.hold(key, now, seen, true);
  now += std::chrono::milliseconds(2999);
  take(seen);
  EXPECT_TRUE(holds.holds(key, now));
  // 2999 ms plus 1 ms is 3000 ms: the end is exclusive, so the hold is already over at exactly
  // three seconds.
  now += std::chrono::milliseconds(1);
  EXPECT_FALSE(holds.holds(key, now));
  // Discovery is taken once more before empty() is asked, so the test does not demand that an
  // expired hold vanishes by time alone.
  take(seen);
  EXPECT_TRUE(holds.empty());
}

TEST_F(Holds, TheSameAdvertisementKeepsTheHold) {
  holds.hold(key, now, seen, true);
  take(seen);
  take(seen);
  EXPECT_TRUE(holds.holds(key, now));
}

struct ChangeCase {
  std::string name;
  std::function<void(DiscoveredService&)> change;
};

class HoldAdvertisementChange : public Holds, public ::testing::WithParamInterface<ChangeCase> {};

// The clock stands still here, so the change is the one thing that can lift the hold.
TEST_P(HoldAdvertisementChange, LiftsTheHold) {
  holds.hold(key, now, seen, true);
  std::vector<DiscoveredService> next = seen;
  GetParam().change(next.front());
  take(next);
  EXPECT_FALSE(holds.holds(key, now));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HoldAdvertisementChange,
    ::testing::Values(ChangeCase{"NewWake", [](DiscoveredService& s) { s.presence->wake += 1; }},
                      ChangeCase{"NewPort", [](DiscoveredService& s) { s.endpoints.front().remote.port += 1; }},
                      ChangeCase{"NewInstance", [](DiscoveredService& s) { s.presence->instance[0] ^= 1; }},
                      ChangeCase{"Busy",
                                 [](DiscoveredService& s) {
                                   // A busy presence names an owner in place of a target, so the
                                   // three fields change together.
                                   s.presence->busy = true;
                                   s.presence->target.reset();
                                   s.presence->owner = other_pc;
                                 }},
                      ChangeCase{"PresenceGone", [](DiscoveredService& s) { s.presence.reset(); }},
                      ChangeCase{"NoAddress", [](DiscoveredService& s) { s.endpoints.clear(); }}),
    [](const auto& info) { return info.param.name; });

TEST_F(Holds, ABrowserRestartsEmptyListLiftsNothing) {
  holds.hold(key, now, seen, true);
  take({});
  EXPECT_TRUE(holds.holds(key, now));
  // The restarted browser finds the iPad again, unchanged: still held.
  take(seen);
  EXPECT_TRUE(holds.holds(key, now));
  // Once it advertises anew, the hold goes.
  take({ipad(0x10, 8, 49152)});
  EXPECT_FALSE(holds.holds(key, now));
}

TEST_F(Holds, AnIpadFirstSeenAfterTheDisconnectLiftsItsHold) {
  // Held against an empty list, the hold has no advertisement to compare with, so the first one
  // that turns up counts as new.
  holds.hold(key, now, {}, true);
  take({});
  EXPECT_TRUE(holds.holds(key, now));
  take(seen);
  EXPECT_FALSE(holds.holds(key, now));
}

TEST_F(Holds, DomainsAreKeptApart) {
  const HoldKey lab_key{true, peer_id(0x10)};
  holds.hold(lab_key, now, std::vector<DiscoveredService>{ipad(0x10, 7, 49152, lab_service_type)}, true);
  // The production iPad with the same id changing says nothing about the lab one.
  take({ipad(0x10, 9), ipad(0x10, 7, 49152, lab_service_type)});
  EXPECT_TRUE(holds.holds(lab_key, now));
  EXPECT_FALSE(holds.holds(key, now));
}

TEST_F(Holds, AHoldAgainReplacesTheEarlierOne) {
  holds.hold(key, now, seen, true);
  now += std::chrono::seconds(2);
  holds.hold(key, now, seen, true);
  // Now four seconds after the first hold but two after the second, so the second one's end is
  // what counts.
  now += std::chrono::seconds(2);
  EXPECT_TRUE(holds.holds(key, now));
  holds.clear();
  EXPECT_FALSE(holds.holds(key, now));
}

} // namespace
} // namespace tessaline::wifi
