/*
 * Drives WifiManager through its public calls, with the browser and the sessions replaced by
 * recorders. A test publishes a discovery snapshot, has the manager take it directly or through
 * run_wifi_step, and then asks for a connection or lets the automatic rules decide. What the
 * manager would start lands in `starts`, together with the receiving end of that session's command
 * channel, so the test reads what a real session would be told. Time is a manual clock, which
 * makes the three-second reconnect hold exact. The last test uses a real browser task to check the
 * shutdown.
 */
#include "app/wifi/wifi_manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <fmt/format.h>

#include "app/core/wifi_schedule.hpp"
#include "app/trust/file_trust_store.hpp"
#include "platform/data_protection.hpp"
#include "support/crypto/random_source.hpp"
#include "tests/support/scratch_environment.hpp"
#include "transport/protocol/wifi_environment.hpp"
#include "wifi_test_support.hpp"

namespace tessaline::wifi {
namespace {

using namespace testing;
using discovery::DiscoveredService;
using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using wireless::SessionCommand;
using wireless::WifiStartMode;

// A browser task as the manager meets it: the test publishes its snapshots and counts its signals.
struct FakeBrowser {
  // Splits the two channel pairs into members. Inside the initializers `ended` means the
  // parameter, not the member of the same name, so its second half can still be read for
  // ended_receiver.
  explicit FakeBrowser(std::pair<channels::WatchSender<wireless::DiscoverySnapshot>,
                                 channels::WatchReceiver<wireless::DiscoverySnapshot>>
                           snapshots,
                       std::pair<channels::WatchSender<bool>, channels::WatchReceiver<bool>> ended)
      : sender(std::move(snapshots.first)), receiver(std::move(snapshots.second)), ended(std::move(ended.first)),
        ended_receiver(std::move(ended.second)) {}
  channels::WatchSender<wireless::DiscoverySnapshot> sender;
  // Optional because the spawned handle takes the receiver away, while the sender stays here for
  // the test to publish through.
  std::optional<channels::WatchReceiver<wireless::DiscoverySnapshot>> receiver;
  channels::WatchSender<bool> ended;
  std::optional<channels::WatchReceiver<bool>> ended_receiver;
  // The handle is given a copy, and a test sees the manager's refresh by polling this one, so the
  // copies share their state.
  channels::Notify signal;
};

// Fills the seed with one repeated byte, so the same arguments give the same key pair and a test
// can compute the expected public key by itself.
wireless::WirelessIdentity identity_for(const protocol::LocalId& local_id, std::uint8_t seed_byte) {
  protocol::SigningSeed seed{};
  seed.fill(seed_byte);
  return wireless::identity_from_seed(local_id, seed);
}

// Base fixture. It holds the receiving ends that real browser and session tasks would hold, so a
// test can tell an open, a told and a closed session apart without running any task.
class Manager : public ::testing::Test {
protected:
  ManualClock clock;
  std::shared_ptr<protocol::MemoryTrustStore> production = std::make_shared<protocol::MemoryTrustStore>(pc_local_id());
  std::map<std::string, std::unique_ptr<FakeBrowser>> browsers;
  std::vector<std::string> spawned;
  // Keeps the command receivers alive: dropping an entry would look to the manager like a session
  // whose tasks have ended.
  std::vector<wireless::WifiSessionStart> starts;
  std::unique_ptr<WifiManager> manager;

  // Builds the manager and, through it, the fake browsers. SetUp calls it without a lab;
  // LabManager calls it with one. The lambdas capture `this`, so the manager must not outlive the
  // fixture.
  void make(std::optional<LabDomain> lab = std::nullopt) {
    WifiManagerParts parts;
    parts.trust = production;
    parts.identity = identity_for(pc_local_id(), 0x11);
    parts.lab = std::move(lab);
    parts.spawn_browser = [this](const std::string& type) {
      spawned.push_back(type);
      // Filed under the service type, which is how publish() finds the right sender. Asking for a
      // type that was never spawned makes at() throw.
      auto& browser = browsers[type] =
          std::make_unique<FakeBrowser>(channels::watch(wireless::DiscoverySnapshot{}), channels::watch(false));
      wireless::BrowserHandle handle{browser->signal, std::move(*browser->receiver), 0,
                                     std::move(*browser->ended_receiver), false};
      // Moving the value out leaves the optional engaged with a moved-from receiver, so both are
      // emptied by hand.
      browser->receiver.reset();
      browser->ended_receiver.reset();
      return handle;
    };
    parts.spawn_session = [this](wireless::WifiSessionStart start) { starts.push_back(std::move(start)); };
    parts.clock = &clock;
    manager = std::make_unique<WifiManager>(std::move(parts));
  }

  void SetUp() override { make(); }

  void trust(const protocol::StoredPeer& peer) { ASSERT_TRUE(production->save_peer(peer)); }

  void publish(const std::vector<DiscoveredService>& services, bool denied = false,
               const std::string& type = std::string(production_service_type)) {
    // Replaces the browser's whole snapshot. The manager's list stays as it was until discovery is
    // taken.
    browsers.at(type)->sender.send(wireless::DiscoverySnapshot{services, denied});
  }
  void publish_and_take(const std::vector<DiscoveredService>& services) {
    publish(services);
    manager->take_discovery();
  }

  // Everything the session was told so far.
  std::vector<SessionCommand> told(std::size_t session) {
    // Drains the channel, so a second call reports just the commands sent since the first.
    std::vector<SessionCommand> commands;
    while (auto command = starts.at(session).commands.try_recv())
      commands.push_back(std::move(*command));
    return commands;
  }
  // True when the poll has an outcome but the outcome holds no command, which is how a closed and
  // emptied channel answers. An open, idle channel gives no outcome at all, and a waiting command
  // gives false.
  bool channel_closed(std::size_t session) {
    auto outcome = starts.at(session).commands.poll();
    return outcome && !*outcome;
  }
};

const SessionCommand close_command{SessionCommand::CloseSession{}};

TEST_F(Manager, WithoutALabDomainOnlyTheProductionBrowserRuns) {
  EXPECT_THAT(spawned, ElementsAre("_tessaline._udp"));
  EXPECT_FALSE(manager->has_lab_domain());
  EXPECT_TRUE(manager->lab_peers().empty());
  const auto identities = manager->wireless_identities();
  ASSERT_EQ(identities.size(), 1u);
  EXPECT_EQ(identities[0].store, production);
  EXPECT_FALSE(identities[0].lab);
  EXPECT_EQ(identities[0].signing_key, identity_for(pc_local_id(), 0x11).public_key());
}

TEST_F(Manager, ASecondSessionClosesTheFirstAndCarriesTheNextGeneration) {
  trust(trusted(0x10));
  publish_and_take({ipad(0x10), ipad(0x20)});
  ASSERT_TRUE(manager->connect_endpoint(protocol::wifi_endpoint(peer_id(0x10)), {}));
  // This iPad was never trusted. An explicit choice may start a session to it all the same, which
  // the start mode ForEndpoint records.
  ASSERT_TRUE(manager->connect_endpoint(protocol::wifi_endpoint(peer_id(0x20)), {}));

  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].generation, 1u);
  EXPECT_EQ(starts[1].generation, starts[0].generation + 1);
  EXPECT_EQ(starts[1].service.id, peer_id(0x20));
  EXPECT_EQ(starts[1].start_mode, WifiStartMode::ForEndpoint);
  EXPECT_THAT(told(0), ElementsAre(close_command));
  EXPECT_TRUE(channel_closed(0));
  EXPECT_THAT(told(1), IsEmpty());
  EXPECT_EQ(manager->session_generation(), 2u);
  EXPECT_EQ(manager->session_endpoint(), protocol::wifi_endpoint(peer_id(0x20)));
  EXPECT_TRUE(manager->follows_discovery());
}

TEST_F(Manager, ConnectingAnUnknownOrBusyStrangerStartsNothing) {
  DiscoveredService busy = ipad(0x20);
  busy.presence->busy = true;
  busy.presence->target.reset();
  busy.presence->owner = other_pc;
  publish_and_take({busy});
  EXPECT_FALSE(manager->connect_endpoint("wifi:00000000000000000000000000000000", {}));
  EXPECT_FALSE(manager->connect_endpoint(protocol::wifi_endpoint(peer_id(0x20)), {}));
  // Uppercase digits are not the generated text of the discovered iPad.
  trust(trusted(0x20));
  std::string upper = protocol::wifi_endpoint(peer_id(0x20));
  // Skips the five characters of "wifi:" so that just the hex digits change. The id runs from 20
  // to 2f, so it contains letters that uppercase alters.
  std::transform(upper.begin() + 5, upper.end(), upper.begin() + 5, ::toupper);
  EXPECT_FALSE(manager->connect_endpoint(upper, {}));
  EXPECT_TRUE(starts.empty());
  // The same iPad, still busy, can be chosen now that it is trusted. This shows that the refusal
  // just above came from the letter case, and the earlier one from the missing trust.
  EXPECT_TRUE(manager->connect_endpoint(protocol::wifi_endpoint(peer_id(0x20)), {}));
}

TEST_F(Manager, AUserChosenBluetoothTwinGoesWithTheSession) {
  trust(trusted(0x10));
  publish_and_take({ipad(0x10)});
  // The row carries the short id 0x10111213, the first four bytes of the discovered iPad's id.
  // That match is what lets the choice of "ble-10" lead to a Wi-Fi session.
  records::DeviceEntry twin{"ble-10", "iPad", -40, false, short_id(peer_id(0x10)), std::nullopt, false, false};
  ASSERT_TRUE(manager->connect_endpoint("ble-10", std::vector{twin}));
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].service.id, peer_id(0x10));
  // The session goes by the id the user chose, not by the iPad's Wi-Fi endpoint, and disconnecting
  // hands that id back.
  EXPECT_EQ(manager->session_endpoint(), "ble-10");
  EXPECT_EQ(manager->disconnect_session(), "ble-10");
}

struct AutoCase {
  std::string name;
  std::vector<std::uint8_t> trusted_ipads;
  std::vector<std::uint8_t> discovered;
  bool bluetooth_twin;
  // Empty when no session may start.
  std::optional<WifiStartMode> started;
};

class AutoConnectTable : public Manager, public ::testing::WithParamInterface<AutoCase> {};

TEST_P(AutoConnectTable, StartsOnlyTheOneEligibleIpad) {
  const AutoCase& c = GetParam();
  for (auto first : c.trusted_ipads)
    trust(trusted(first));
  std::vector<DiscoveredService> services;
  for (auto first : c.discovered)
    services.push_back(ipad(first));
  std::vector<records::DeviceEntry> known;
  if (c.bluetooth_twin)
    known.push_back({"ble-10", "iPad", -40, false, short_id(peer_id(0x10)), std::nullopt, false, false});
  manager->set_known_devices(known);

  publish(services);
  // The step returns true because it took a new snapshot, not because it started something, so
  // this holds for the cases that start nothing as well.
  EXPECT_TRUE(core::run_wifi_step(*manager, true));
  if (!c.started) {
    EXPECT_TRUE(starts.empty());
    return;
  }
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].start_mode, *c.started);
  EXPECT_EQ(starts[0].service.id, peer_id(0x10));
  // A running session keeps the next steps from starting another.
  EXPECT_FALSE(core::run_wifi_step(*manager, true));
  EXPECT_EQ(starts.size(), 1u);
}

// An untrusted iPad beside a trusted one does not stand in the way, but two trusted ones do: the
// manager starts nothing rather than pick between them. A Bluetooth row for the same iPad does not
// prevent the start, it changes the mode.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoConnectTable,
    ::testing::Values(AutoCase{"OneTrusted", {0x10}, {0x10, 0x20}, false, WifiStartMode::Automatic},
                      AutoCase{
                          "AlsoSeenOverBluetooth", {0x10}, {0x10}, true, WifiStartMode::AutomaticWithBluetoothTwin},
                      AutoCase{"TwoEligible", {0x10, 0x20}, {0x10, 0x20}, false, std::nullopt},
                      AutoCase{"NoneTrusted", {}, {0x10}, false, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST_F(Manager, TheStepTakesDiscoveryOnlyWhenABrowserPublished) {
  EXPECT_FALSE(manager->discovery_changed());
  // The empty snapshot the channel was created with does not count as published, so the first step
  // has nothing to take.
  EXPECT_FALSE(core::run_wifi_step(*manager, true));
  publish({ipad(0x10)});
  EXPECT_TRUE(manager->discovery_changed());
  EXPECT_TRUE(core::run_wifi_step(*manager, true));
  EXPECT_FALSE(manager->discovery_changed());
  EXPECT_THAT(manager->services(), ElementsAre(ipad(0x10)));
}

TEST_F(Manager, WhileAnotherLinkIsCurrentTheStepOnlyTakesDiscovery) {
  trust(trusted(0x10));
  publish({ipad(0x10)});
  EXPECT_TRUE(core::run_wifi_step(*manager, false));
  EXPECT_THAT(manager->services(), ElementsAre(ipad(0x10)));
  EXPECT_TRUE(starts.empty());
  // Nothing new was published, so the step returns false, and yet it starts the session: the iPad
  // taken in the step before is still listed, and the other link is no longer current.
  EXPECT_FALSE(core::run_wifi_step(*manager, true));
  EXPECT_EQ(starts.size(), 1u);
}

class ManagerHolds : public Manager {
protected:
  // Leaves the iPad freshly disconnected, so that the tests below begin with its hold in force and
  // one entry in `starts`. A second entry then means that the hold has gone.
  void SetUp() override {
    Manager::SetUp();
    trust(trusted(0x10));
    publish_and_take({ipad(0x10)});
    manager->auto_connect(std::nullopt);
    ASSERT_EQ(starts.size(), 1u);
    // An automatic session without a Bluetooth twin has no id to hand back, unlike the "ble-10"
    // session above.
    EXPECT_FALSE(manager->disconnect_session().has_value());
    // Disconnecting tells the session nothing: its command channel just closes.
    EXPECT_THAT(told(0), IsEmpty());
    EXPECT_TRUE(channel_closed(0));
  }
};

TEST_F(ManagerHolds, KeepTheIpadOffForExactlyThreeSeconds) {
  clock.advance(milliseconds(2999));
  // The same advertisement again, so the clock alone decides. At 2999 ms both the automatic rules
  // and connect_preferred are still held back; one more millisecond makes 3000 and frees the iPad.
  publish_and_take({ipad(0x10)});
  manager->auto_connect(std::nullopt);
  EXPECT_EQ(starts.size(), 1u);
  EXPECT_FALSE(manager->connect_preferred(protocol::wifi_endpoint(peer_id(0x10)), {}));
  clock.advance(milliseconds(1));
  manager->auto_connect(std::nullopt);
  EXPECT_EQ(starts.size(), 2u);
}

TEST_F(ManagerHolds, ABrowserRestartDoesNotLiftTheHold) {
  // An empty list followed by the unchanged iPad is what a restarted browser delivers. If absence
  // alone lifted the hold, the iPad would be reconnected right after the user's disconnect.
  publish_and_take({});
  publish_and_take({ipad(0x10)});
  manager->auto_connect(std::nullopt);
  EXPECT_EQ(starts.size(), 1u);
}

TEST_F(ManagerHolds, ANewAdvertisementLiftsTheHold) {
  // No time has passed, so it is the new wake number, 8, that ends the hold early.
  publish_and_take({ipad(0x10, 8)});
  manager->auto_connect(std::nullopt);
  EXPECT_EQ(starts.size(), 2u);
}

TEST_F(ManagerHolds, ARefreshForgetsTheHolds) {
  // Neither the clock nor the advertisement changes here, so the refresh itself must have dropped
  // the hold. A plain browser restart, tested above, does not.
  manager->refresh_discovery();
  publish_and_take({ipad(0x10)});
  manager->auto_connect(std::nullopt);
  EXPECT_EQ(starts.size(), 2u);
}

TEST_F(Manager, ARefreshTakesNothingUntilTheBrowserPublishesAgain) {
  publish_and_take({ipad(0x10)});
  manager->refresh_discovery();
  EXPECT_TRUE(manager->services().empty());
  // The refresh has to reach the browser through its signal, since that is what makes it start
  // over.
  EXPECT_TRUE(browsers.at("_tessaline._udp")->signal.poll().has_value());
  // The watch channel still contains the snapshot from before the refresh. Taking discovery, even
  // twice, must not bring that old list back.
  manager->take_discovery();
  manager->take_discovery();
  EXPECT_TRUE(manager->services().empty());
  EXPECT_FALSE(manager->discovery_changed());
  publish_and_take({ipad(0x20)});
  EXPECT_THAT(manager->services(), ElementsAre(ipad(0x20)));
}

TEST_F(Manager, AccessDeniedAndAvailabilityFollowTheSnapshot) {
  EXPECT_TRUE(manager->wifi_available());
  publish({}, true);
  manager->take_discovery();
  EXPECT_TRUE(manager->access_denied());
  EXPECT_FALSE(manager->wifi_available());
  records::StatusRecord record;
  core::publish_wifi_availability(*manager, record);
  EXPECT_FALSE(record.wifi_available);
  EXPECT_TRUE(record.wifi_access_denied);
  // This snapshot is published with denied set to false, which clears the earlier denial: the
  // state follows the latest snapshot and does not stick.
  publish_and_take({ipad(0x10)});
  EXPECT_FALSE(manager->access_denied());
}

struct FollowCase {
  std::string name;
  // True for a session begun by auto_connect, false for one the user chose through
  // connect_endpoint. The two react differently when the iPad disappears.
  bool automatic;
  std::function<void(std::vector<DiscoveredService>&)> change;
  bool stays;
  std::optional<std::uint16_t> moved_to; // the port of an UpdateService
};

class FollowDiscovery : public Manager, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(FollowDiscovery, TheSessionStaysGoesOrMoves) {
  const FollowCase& c = GetParam();
  trust(trusted(0x10));
  publish_and_take({ipad(0x10)});
  if (c.automatic)
    manager->auto_connect(std::nullopt);
  else
    ASSERT_TRUE(manager->connect_endpoint(protocol::wifi_endpoint(peer_id(0x10)), {}));
  ASSERT_EQ(starts.size(), 1u);

  std::vector<DiscoveredService> next = {ipad(0x10)};
  c.change(next);
  publish_and_take(next);
  // Read before the checks because told() empties the channel. The later call then covers just the
  // repeated publication.
  const auto commands = told(0);
  EXPECT_EQ(manager->has_session(), c.stays);
  if (!c.stays) {
    EXPECT_THAT(commands, ElementsAre(close_command));
    EXPECT_FALSE(manager->follows_discovery());
    return;
  }
  if (!c.moved_to) {
    EXPECT_THAT(commands, IsEmpty());
    return;
  }
  ASSERT_EQ(commands.size(), 1u);
  // The command is a variant. get_if gives null for any other kind, so the assert below stops the
  // test before the pointer is used.
  const auto* update = std::get_if<SessionCommand::UpdateService>(&commands[0].variant);
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->service.endpoints.front().remote.port, *c.moved_to);
  // Moved once: the same port again tells it nothing.
  publish_and_take(next);
  EXPECT_THAT(told(0), IsEmpty());
}

void gone(std::vector<DiscoveredService>& list) { list.clear(); }
void new_port(std::vector<DiscoveredService>& list) { list.front().endpoints.front().remote.port = 50000; }
// Needs a service with a presence and at least one endpoint. The port changes along with the owner
// on purpose: the table expects no UpdateService although the address is new, because the iPad is
// busy.
void owned_by_this_pc(std::vector<DiscoveredService>& list) {
  auto& presence = *list.front().presence;
  presence.busy = true;
  presence.target.reset();
  presence.owner = this_pc;
  list.front().endpoints.front().remote.port = 50000;
}
void taken_by_another_pc(std::vector<DiscoveredService>& list) {
  // Keeps the busy state and port 50000 from the helper and swaps the owner, so the owner is the
  // one difference between the two cases.
  owned_by_this_pc(list);
  list.front().presence->owner = other_pc;
}

// An automatic session ends when its iPad is gone or taken by another PC, whereas a chosen one
// stays in both cases. A new port is passed on to either kind, unless the iPad is busy.
INSTANTIATE_TEST_SUITE_P(
    Cases, FollowDiscovery,
    ::testing::Values(FollowCase{"AutomaticIpadGone", true, gone, false, std::nullopt},
                      FollowCase{"ChosenIpadGone", false, gone, true, std::nullopt},
                      FollowCase{"AutomaticNewPort", true, new_port, true, 50000},
                      FollowCase{"ChosenNewPort", false, new_port, true, 50000},
                      FollowCase{"BusyForThisPcIsNotMoved", true, owned_by_this_pc, true, std::nullopt},
                      FollowCase{"AutomaticTakenByAnotherPc", true, taken_by_another_pc, false, std::nullopt},
                      FollowCase{"ChosenTakenByAnotherPc", false, taken_by_another_pc, true, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST_F(Manager, ASessionNoLongerFollowingDiscoveryIsLeftAlone) {
  trust(trusted(0x10));
  publish_and_take({ipad(0x10)});
  manager->auto_connect(std::nullopt);
  // After this call the empty list, which would otherwise close an automatic session, must leave
  // it running and untold.
  manager->clear_follow_discovery();
  publish_and_take({});
  EXPECT_TRUE(manager->has_session());
  EXPECT_THAT(told(0), IsEmpty());
}

struct PairingCase {
  std::string name;
  std::string attempt_id;
  bool accepted;
};

class PairingAnswer : public Manager, public ::testing::WithParamInterface<PairingCase> {};

TEST_P(PairingAnswer, OnlySixtyFourHexDigitsReachTheSession) {
  trust(trusted(0x10));
  publish_and_take({ipad(0x10)});
  // Without a session even a well-formed id is turned down, so this expectation is the same for
  // every row of the table.
  EXPECT_FALSE(manager->answer_pairing(GetParam().attempt_id, true)); // no session yet
  ASSERT_TRUE(manager->connect_endpoint(protocol::wifi_endpoint(peer_id(0x10)), {}));
  EXPECT_EQ(manager->answer_pairing(GetParam().attempt_id, false), GetParam().accepted);
  const auto commands = told(0);
  if (!GetParam().accepted) {
    EXPECT_THAT(commands, IsEmpty());
    return;
  }
  wireless::WifiAttemptId expected{};
  // Bytes a0 to af, twice over: index 15 gives af and index 16 starts again at a0. attempt_text()
  // spells out the same 32 bytes.
  for (std::size_t i = 0; i < expected.size(); ++i)
    expected[i] = static_cast<std::uint8_t>(0xA0 + (i % 16));
  EXPECT_THAT(commands, ElementsAre(SessionCommand{SessionCommand::PairingAnswer{expected, false}}));
}

// Two digits for each of 32 bytes make the 64 digits that an attempt id must have. Both spellings
// stand for the same bytes.
std::string attempt_text(bool upper) {
  std::string text;
  for (int i = 0; i < 32; ++i)
    text += upper ? fmt::format("{:02X}", 0xA0 + (i % 16)) : fmt::format("{:02x}", 0xA0 + (i % 16));
  return text;
}

// The rejected texts each break one rule: the first two miss the length by one digit, while NotHex
// keeps 64 characters and has a "g" in front.
INSTANTIATE_TEST_SUITE_P(Cases, PairingAnswer,
                         ::testing::Values(PairingCase{"Lowercase", attempt_text(false), true},
                                           PairingCase{"Uppercase", attempt_text(true), true},
                                           PairingCase{"SixtyThreeDigits", attempt_text(false).substr(1), false},
                                           PairingCase{"SixtyFiveDigits", attempt_text(false) + "a", false},
                                           PairingCase{"NotHex", "g" + attempt_text(false).substr(1), false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Manager, APairingAnswerToAnEndedSessionIsNotTaken) {
  trust(trusted(0x10));
  publish_and_take({ipad(0x10)});
  ASSERT_TRUE(manager->connect_endpoint(protocol::wifi_endpoint(peer_id(0x10)), {}));
  // Assigning another channel's receiver destroys the session's own, so the manager's sender now
  // finds its channel closed. The answer has to be reported as not taken, although the manager
  // still has a session.
  starts[0].commands = channels::unbounded<SessionCommand>().second; // the session's tasks ended
  EXPECT_FALSE(manager->answer_pairing(attempt_text(false), true));
}

TEST_F(Manager, ForgettingTheSessionsPeerMarksTheSession) {
  trust(trusted(0x10, {}, std::string("ble-10")));
  publish_and_take({ipad(0x10)});
  // This row has no short id. It is tied to the iPad by the "ble-10" stored with the trusted peer
  // instead.
  records::DeviceEntry twin{"ble-10", "iPad", -40, false, std::nullopt, std::nullopt, false, false};
  ASSERT_TRUE(manager->connect_endpoint("ble-10", std::vector{twin}));
  ASSERT_FALSE(manager->trust_removed());

  auto upper = protocol::wifi_endpoint(peer_id(0x10));
  std::transform(upper.begin() + 5, upper.end(), upper.begin() + 5, ::toupper);
  // Uppercase digits are accepted when forgetting, whereas connect_endpoint refuses them: here the
  // text is read as an id, there it has to equal the generated endpoint.
  auto forgotten = manager->forget_wifi_peer(upper);
  ASSERT_TRUE(forgotten) << forgotten.error().message;
  EXPECT_TRUE(forgotten->removed);
  EXPECT_FALSE(forgotten->lab);
  EXPECT_EQ(forgotten->peer_id, peer_id(0x10));
  // "ble-10" is both the id stored with the peer and the one the session was chosen by. The list
  // keeps the duplicate, so a caller must cope with repeats.
  EXPECT_THAT(forgotten->endpoints, ElementsAre(protocol::wifi_endpoint(peer_id(0x10)), "ble-10", "ble-10"));
  EXPECT_TRUE(manager->trust_removed());
  // The mark is visible through the object handed over at the start, so a session can see it
  // without having read the TrustRemoved command yet.
  EXPECT_TRUE(starts[0].trust_commit->trust_removed());
  EXPECT_THAT(told(0), ElementsAre(SessionCommand{SessionCommand::TrustRemoved{}}));
  EXPECT_EQ(production->peer(peer_id(0x10)).value(), std::nullopt);
  // The twin went with the trust.
  EXPECT_EQ(manager->disconnect_session(), std::nullopt);
}

TEST_F(Manager, ForgettingWhatNoPeerCarriesRemovesNothing) {
  trust(trusted(0x10));
  auto forgotten = manager->forget_wifi_peer("ble-unknown");
  ASSERT_TRUE(forgotten);
  EXPECT_FALSE(forgotten->removed);
  EXPECT_TRUE(forgotten->endpoints.empty());
  // With no lab domain, forgetting a lab endpoint is an error, not a "nothing removed". The
  // production peer with the same id has to stay.
  auto lab = manager->forget_wifi_peer(protocol::wifi_lab_endpoint(peer_id(0x10)));
  ASSERT_FALSE(lab);
  EXPECT_EQ(lab.error().message, "Tessaline Lab trust is unavailable.");
  EXPECT_TRUE(production->peer(peer_id(0x10)).value().has_value());
}

TEST_F(Manager, ARecordedDisconnectWaitsForANewerWake) {
  trust(trusted(0x10, protocol::Wake{5, false, false}));
  publish_and_take({ipad(0x10, 7)});
  manager->auto_connect(std::nullopt);
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_TRUE(manager->record_wifi_disconnect(std::nullopt, std::nullopt));
  // The stored wake moves from 5 to the advertised 7, and its last flag marks the disconnect. From
  // then on an advertisement has to carry more than 7 to be connected automatically.
  EXPECT_EQ(production->peer(peer_id(0x10)).value()->wake, (protocol::Wake{7, false, true}));
  manager->disconnect_session();

  // Four seconds put the three-second hold out of the way, so the stored wake is what still keeps
  // the iPad off. Wake 7 is not newer than 7, but wake 8 is.
  clock.advance(std::chrono::seconds(4));
  publish_and_take({ipad(0x10, 7)});
  manager->auto_connect(std::nullopt);
  EXPECT_EQ(starts.size(), 1u);
  publish_and_take({ipad(0x10, 8)});
  manager->auto_connect(std::nullopt);
  EXPECT_EQ(starts.size(), 2u);
}

// A session the user chose, once it has ended by itself, leaves its iPad to the automatic rules: the iPad that asks
// for this PC again is connected without a new choice. The end of a replaced session changes nothing.
TEST_F(Manager, AChosenSessionThatEndedLeavesItsIpadToTheAutomaticRules) {
  trust(trusted(0x10, protocol::Wake{5, false, false}));
  publish_and_take({ipad(0x10, 5)});
  ASSERT_TRUE(manager->connect_endpoint(protocol::wifi_endpoint(peer_id(0x10)), {}));
  ASSERT_TRUE(manager->connect_endpoint(protocol::wifi_endpoint(peer_id(0x10)), {}));
  ASSERT_EQ(starts.size(), 2u);
  // The first session was replaced by the second, so its end arrives late with an old generation.
  // It must not tear down the running session.
  manager->session_ended(starts[0].generation);
  EXPECT_EQ(manager->session_generation(), starts[1].generation);

  manager->session_ended(starts[1].generation);
  EXPECT_FALSE(manager->has_session());
  EXPECT_FALSE(manager->follows_discovery());
  EXPECT_TRUE(channel_closed(1));
  EXPECT_THAT(told(1), IsEmpty()); // it ended by itself: nothing to tell it
  // Wake 6 is newer than the stored 5, so the iPad is asking for this PC again.
  publish_and_take({ipad(0x10, 6)});
  manager->auto_connect(std::nullopt);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[2].start_mode, WifiStartMode::Automatic);
  EXPECT_EQ(starts[2].service.id, peer_id(0x10));
}

TEST_F(Manager, ADisconnectWithoutASessionNamesItsPeerByText) {
  trust(trusted(0x10, protocol::Wake{5, false, false}, std::string("ble-10")));
  EXPECT_TRUE(manager->record_wifi_disconnect(std::nullopt, std::string("ble-10")));
  // With no session and nothing discovered there is no newer number to store, so the wake stays 5
  // and just the disconnect flag is set.
  EXPECT_EQ(production->peer(peer_id(0x10)).value()->wake, (protocol::Wake{5, false, true}));
  // Having no peer to record is not a failure. The same goes for a lab endpoint without a lab
  // domain, where forget_wifi_peer reports an error.
  EXPECT_TRUE(manager->record_wifi_disconnect(std::nullopt, std::string("ble-nobody")));
  EXPECT_TRUE(manager->record_wifi_disconnect(std::nullopt, protocol::wifi_lab_endpoint(peer_id(0x10))));
}

TEST_F(Manager, TheDeviceListEndsWithTheCabledIpadAndTheOverlayReachesTheSession) {
  trust(trusted(0x10));
  publish_and_take({ipad(0x10)});
  const records::DeviceEntry cable{"usb-1", "Cabled iPad", std::nullopt, true, std::nullopt, std::nullopt, false, true};
  const records::DeviceEntry radio{"ble-9", "Other", -50, false, std::nullopt, std::nullopt, false, false};
  manager->set_known_devices(std::vector{cable, radio});
  // The cable row is not passed in here: it comes from the known devices and goes last. The radio
  // row is in both lists but appears once.
  const auto rows = manager->device_list(std::vector{radio});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, "ble-9");
  EXPECT_EQ(rows[1].id, protocol::wifi_endpoint(peer_id(0x10)));
  EXPECT_EQ(rows[2], cable);

  manager->offer_active_area(protocol::ActiveArea{}); // no session: dropped
  ASSERT_TRUE(manager->connect_endpoint(protocol::wifi_endpoint(peer_id(0x10)), {}));
  manager->offer_active_area(protocol::ActiveArea{});
  // One command for two offers: the area offered before the session existed was dropped, not kept
  // for later.
  EXPECT_THAT(told(0), ElementsAre(SessionCommand{SessionCommand::PublishActiveArea{protocol::ActiveArea{}}}));
}

class LabManager : public Manager {
protected:
  // Does not call the base SetUp, so the manager is built once, with the lab domain, and `spawned`
  // lists one browser for each of the two types.
  void SetUp() override {
    auto store = trust::open_trust_store_at(scratch.path() / "direct-trust-lab.dat", services);
    ASSERT_TRUE(store) << store.error().message;
    lab_store = *store;
    auto identity = lab_store->wireless_identity();
    ASSERT_TRUE(identity);
    lab_local = lab_store->local_id().value();
    make(LabDomain{lab_store, *identity});
  }

  DiscoveredService lab_ipad(std::uint8_t first) {
    DiscoveredService service = ipad(first, 7, 49152, lab_service_type);
    // An advertisement names the PC it waits for by the first four bytes of that PC's local id.
    // The lab store has its own local id, so the target has to be rewritten for the lab manager to
    // be the one addressed.
    std::copy_n(lab_local.begin(), 4, service.presence->target->begin());
    return service;
  }

  ::tessaline::testing::ScratchFolder scratch;
  // The data protection key lives in the user's data folder: this one's own, never the real user's.
  ::tessaline::testing::PrivateSession session;
  // Members are initialised in the order they are declared, so the private session above is
  // already in place when the data protection is set up. Moving this line above it would break
  // that.
  trust::TrustStoreServices services{platform::current_user_data_protection(), &crypto::system_random()};
  std::shared_ptr<trust::FileTrustStore> lab_store;
  protocol::LocalId lab_local{};
};

TEST_F(LabManager, LabIpadsUseTheLabTrustIdentityAndNames) {
  EXPECT_THAT(spawned, ElementsAre("_tessaline._udp", "_tessalinelab._udp"));
  ASSERT_TRUE(lab_store->save_peer(trusted(0x30)));
  ASSERT_TRUE(production->save_peer(trusted(0x30))); // the same id in production is another peer

  publish({ipad(0x10)});
  // Denial is published by the lab browser alone, and one browser is enough to make
  // access_denied() true.
  publish({lab_ipad(0x30)}, true, std::string(lab_service_type));
  manager->take_discovery();
  EXPECT_THAT(manager->services(), ElementsAre(ipad(0x10), lab_ipad(0x30)));
  EXPECT_TRUE(manager->access_denied());

  manager->auto_connect(std::nullopt);
  // The production iPad 0x10 was never trusted, which leaves the lab one as the single candidate.
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].trust, lab_store);
  EXPECT_EQ(starts[0].identity.public_key(), lab_store->wireless_identity().value().public_key());
  EXPECT_EQ(manager->session_endpoint(), protocol::wifi_lab_endpoint(peer_id(0x30)));

  // The stored name carries the first id byte in decimal: 0x30 is 48.
  EXPECT_THAT(manager->lab_peers(),
              ElementsAre(records::DeviceEntry{protocol::wifi_lab_endpoint(peer_id(0x30)), "iPad 48", std::nullopt,
                                               true, std::nullopt, std::nullopt, false, false}));
  const auto identities = manager->wireless_identities();
  ASSERT_EQ(identities.size(), 2u);
  EXPECT_EQ(identities[1].store, lab_store);
  EXPECT_TRUE(identities[1].lab);

  auto forgotten = manager->forget_wifi_peer(protocol::wifi_lab_endpoint(peer_id(0x30)));
  ASSERT_TRUE(forgotten) << forgotten.error().message;
  EXPECT_TRUE(forgotten->lab);
  EXPECT_TRUE(manager->trust_removed());
  EXPECT_EQ(lab_store->peer(peer_id(0x30)).value(), std::nullopt);
  EXPECT_TRUE(production->peer(peer_id(0x30)).value().has_value());
}

// The manager against a real browser task whose interface listing fails: it publishes the failure, and shutting
// down ends it before the manager lets go.
TEST(ManagerShutdown, EndsTheBrowserTask) {
  asio::io_context runtime;
  ManualClock clock;
  wireless::BrowserEnvironment environment;
  environment.list_interfaces = []() -> Result<std::vector<discovery::NetworkInterface>> {
    return fail("no interfaces for this test");
  };
  environment.clock = &clock;
  std::vector<channels::WatchReceiver<bool>> ended;
  WifiManagerParts parts;
  parts.trust = std::make_shared<protocol::MemoryTrustStore>(pc_local_id());
  parts.identity = identity_for(pc_local_id(), 0x11);
  parts.spawn_browser = [&](const std::string& type) {
    auto handle = wireless::spawn_browser(runtime.get_executor(), type, environment);
    // Keeps a copy of the receiver, because the handle itself goes to the manager and the end of
    // the task has to be read after the shutdown.
    ended.push_back(handle.ended);
    return handle;
  };
  parts.spawn_session = [](wireless::WifiSessionStart) {};
  parts.clock = &clock;
  auto manager = std::make_unique<WifiManager>(std::move(parts));
  // Runs what is ready without waiting, which gives the browser task the chance to fail and
  // publish.
  runtime.poll();
  ASSERT_TRUE(manager->discovery_changed());
  manager->take_discovery();
  // Failing to list the interfaces is not the same as being denied access.
  EXPECT_FALSE(manager->access_denied());

  bool done = false;
  asio::co_spawn(runtime, manager->shutdown(), [&](std::exception_ptr) { done = true; });
  // run() returns when no work is left on the runtime, so a browser task that ignored the shutdown
  // and kept waiting would hang the test here.
  runtime.run();
  EXPECT_TRUE(done);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_TRUE(ended[0].borrow());
  EXPECT_FALSE(manager->wifi_available());
  EXPECT_FALSE(manager->discovery_changed());
}

} // namespace
} // namespace tessaline::wifi
