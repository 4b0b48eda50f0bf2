#include "transport/ble/worker_loop.hpp"

#include <gtest/gtest.h>

#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/transport/ble/drive.hpp"
#include "tests/transport/ble/fake_radio.hpp"
#include "tests/transport/ble/mailbox.hpp"
#include "tests/transport/ble/stand_in_session.hpp"
#include "tests/transport/ble/virtual_worker_time.hpp"
#include "transport/ble/bluetooth_transport.hpp"
#include "transport/ble/discovery_round.hpp"
#include "transport/protocol/memory_trust_store.hpp"

namespace tessaline::ble {
namespace {

using namespace std::chrono_literals;
using testing::run_until;
using testing::spawn;
using State = transport::TransportEvent::State;

const std::string radio_off(radio_off_text);

TEST(RetryDelay, DoublesFromOneSecondUpToEight) {
  const std::chrono::seconds expected[] = {1s, 2s, 4s, 8s, 8s, 8s};
  for (std::uint32_t failures = 0; failures < 6; ++failures)
    EXPECT_EQ(retry_delay(failures), expected[failures]) << failures;
  // The largest count must still give 8s, so the delay cannot come from a doubling or shift that
  // runs without a limit.
  EXPECT_EQ(retry_delay(0xFFFF'FFFFu), 8s);
}

// The radio is left as FakeRadio makes it, so rounds fail when they create the watcher. The
// session's error "x" appears in no expected state: a session would show up as a wrong text.
class RadioOffWorker : public ::testing::Test {
protected:
  asio::io_context io;
  std::shared_ptr<testing::VirtualWorkerTime> time = std::make_shared<testing::VirtualWorkerTime>();
  std::shared_ptr<testing::FakeRadio> radio = std::make_shared<testing::FakeRadio>();
  BluetoothTransport transport{radio,
                               bluetooth_worker({std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{}),
                                                 testing::failing_session("x")}),
                               time};
  transport::EventChannel events = transport::make_event_channel();

  // The sink is set before a test starts the worker, so that the first state is caught too.
  void SetUp() override { transport.set_event_sink(events.sink); }

  std::vector<State> take_states() {
    std::vector<State> out;
    while (auto event = events.receiver.try_recv())
      if (auto* state = std::get_if<State>(&event->variant))
        out.push_back(*state);
    return out;
  }

  // Waits (in real time, for the worker thread) until it has armed its back-off, and gives its deadline.
  std::chrono::steady_clock::duration next_retry_at() {
    // If nothing is armed within the limit, the deadline falls back to zero and the caller's
    // comparison fails instead of reading an empty optional.
    EXPECT_TRUE(time->wait_for_pending(1));
    return time->next_deadline().value_or(SteadyTime{}) - SteadyTime{};
  }

  void stop() {
    auto done = spawn(io, transport.stop());
    EXPECT_TRUE(run_until(io, [&] { return *done; }));
  }
};

TEST_F(RadioOffWorker, EachRoundFailsWithTheRadioOffTextAndBacksOff1_2_4_8_8Seconds) {
  tessaline::testing::LogCapture log;
  auto started = spawn(io, transport.start());
  ASSERT_TRUE(run_until(io, [&] { return started->has_value(); }));
  ASSERT_TRUE(**started);

  // The back-off is armed after the round's states were sent, so once it is seen, the attempts and
  // states of that round can be checked without a race.
  EXPECT_EQ(next_retry_at(), 1s);
  EXPECT_EQ(radio->watcher_attempts, 1);
  EXPECT_EQ(take_states(),
            (std::vector<State>{{transport::LinkState::Ready, ""}, {transport::LinkState::Problem, radio_off}}));

  // Each retry time adds the next delay to the last one, counted from virtual zero: 1 + 2 = 3, 3 +
  // 4 = 7, 7 + 8 = 15 and 15 + 8 = 23.
  const std::chrono::seconds retries_at[] = {3s, 7s, 15s, 23s};
  std::chrono::steady_clock::duration now = 1s;
  for (int round = 0; round < 4; ++round) {
    time->advance_to(SteadyTime{} + now - 1ns);
    EXPECT_EQ(time->pending(), 1u); // still waiting: the round has not been tried again
    // Rings the alarm and takes it off the list, so the alarm that next_retry_at finds next
    // belongs to the new round.
    time->advance_to(SteadyTime{} + now);
    now = next_retry_at();
    EXPECT_EQ(now, retries_at[round]) << round;
    EXPECT_EQ(radio->watcher_attempts, round + 2);
    // The status is sent again after the wait, then the new failure.
    EXPECT_EQ(take_states(), (std::vector<State>{{transport::LinkState::Problem, radio_off},
                                                 {transport::LinkState::Problem, radio_off}}));
  }
  stop();
  EXPECT_EQ(take_states(), (std::vector<State>{{transport::LinkState::Idle, ""}}));

  const auto lines = log.lines();
  const std::string first = "warning [bluetooth] discovery ended: " + radio_off + "; retrying in 1s";
  const std::string again = "debug [bluetooth] discovery failed again: " + radio_off + "; retrying in 8s";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), first), 1);
  // Of the five failures the delays are 1, 2, 4, 8 and 8 seconds, so the 8s line appears twice.
  // Only the first failure is logged as a warning; the repeated ones are at debug level.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), again), 2);
}

TEST_F(RadioOffWorker, AManualSearchStartsIdleAndShowsNoProblem) {
  auto started = spawn(io, transport.refresh());
  ASSERT_TRUE(run_until(io, [&] { return started->has_value(); }));
  EXPECT_EQ(next_retry_at(), 1s);
  stop();
  // The radio fails here as well and the 1s back-off is armed, but no Problem is sent: the two
  // Idle states are those of the start and the stop.
  EXPECT_EQ(take_states(), (std::vector<State>{{transport::LinkState::Idle, ""}, {transport::LinkState::Idle, ""}}));
}

TEST(RadioOffPc, TheSystemRadioWithoutASimulatedPeripheralIsOff) {
  // Without a simulated peripheral every radio call fails as on a PC whose Bluetooth is off.
  tessaline::testing::ScopedEnvironment no_peripheral("TESSALINE_BLE_SIM", std::nullopt);
  auto radio = platform::open_bluetooth_radio();
  auto watcher = radio->create_watcher({});
  ASSERT_FALSE(watcher);
  // The watcher's error is checked by the text that it is classified as, the device's error
  // further down by its raw code.
  EXPECT_EQ(classify_windows_error(watcher.error()).message(), radio_off);
  auto device = radio->device_from_address(0xA1B2C3D4E5F6, 1);
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().code, platform::radio_unavailable_code);
}

} // namespace
} // namespace tessaline::ble

namespace tessaline::ble {
namespace {

using namespace std::chrono_literals;
using testing::run_until;
using testing::spawn;
using State = transport::TransportEvent::State;
using DeviceList = transport::TransportEvent::DeviceList;
using transport::LinkState;

constexpr std::uint64_t ipad = 0xA1B2C3D4E5F6;
// The same address as `ipad`, in upper-case hex behind a prefix. Change both together: sightings
// carry the number, while selections and requests use the key.
const std::string ipad_key = "ble:A1B2C3D4E5F6";
const protocol::LocalId receiver_id{0x10, 0x20, 0x30, 0x40};
const protocol::PeerId alice{0xAB, 0xCD, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

platform::AdvertisementSighting advertisement(std::string name = "Studio iPad") {
  platform::AdvertisementSighting sighting;
  sighting.address = ipad;
  sighting.address_type = 1;
  sighting.rssi = -52;
  sighting.local_name = std::move(name);
  sighting.service_uuids = {companion_service_uuid};
  return sighting;
}

// Encodes the first two bytes of alice (AB CD), the first four of receiver_id (10 20 30 40) and
// the counter. The fixture's trust store is built with the same receiver_id, so the worker can
// recognise the wake as meant for it.
std::string wake_name(std::uint8_t counter) {
  return encode_compact_wake(
      {alice[0], alice[1], receiver_id[0], receiver_id[1], receiver_id[2], receiver_id[3], counter});
}

// A worker on a radio that hears what the test says, with a stand-in GATT session, on virtual time.
class ScanningWorker : public ::testing::Test {
protected:
  asio::io_context io;
  std::shared_ptr<testing::VirtualWorkerTime> time = std::make_shared<testing::VirtualWorkerTime>();
  std::shared_ptr<testing::FakeRadio> radio = [] {
    auto made = std::make_shared<testing::FakeRadio>();
    made->working = true;
    return made;
  }();
  std::shared_ptr<protocol::MemoryTrustStore> trust = std::make_shared<protocol::MemoryTrustStore>(receiver_id);
  std::vector<testing::StandInSession::Plan> plans;
  std::size_t next_plan = 0;
  // Hands out the plans in order, one for each run. After the last one a run fails with "no plan",
  // so a session that a test did not expect shows up as a Problem. Tests fill `plans` before the
  // tick that can open a session, because the vector has no lock.
  std::shared_ptr<testing::StandInSession> session = std::make_shared<testing::StandInSession>([this] {
    return next_plan < plans.size() ? plans[next_plan++]
                                    : testing::StandInSession::Plan{{}, transport::transport_error("no plan")};
  });
  BluetoothTransport transport{radio, bluetooth_worker({trust, session}), time};
  transport::EventChannel events = transport::make_event_channel();
  std::vector<transport::TransportEvent> seen;

  void SetUp() override { transport.set_event_sink(events.sink); }
  // The session's callback reads this fixture's members, so the worker has to end before they are
  // destroyed. One test has stopped the transport by then, so stop() must also finish when called
  // a second time.
  void TearDown() override {
    auto done = spawn(io, transport.stop());
    EXPECT_TRUE(run_until(io, [&] { return *done; }));
  }

  void start() {
    auto started = spawn(io, transport.start());
    ASSERT_TRUE(run_until(io, [&] { return started->has_value(); }));
    ASSERT_TRUE(**started);
    ASSERT_TRUE(time->wait_for_pending(1)); // the first round's tick is armed: the scan runs
  }

  // Everything the worker sent so far; taken on every step too, so the worker never waits for room.
  void drain() {
    while (auto event = events.receiver.try_recv())
      seen.push_back(std::move(*event));
  }
  std::vector<transport::TransportEvent> take_events() {
    drain();
    return std::exchange(seen, {});
  }
  // Throws away the other events taken with the states, device lists included; a test that needs
  // those calls take_events instead.
  std::vector<State> take_states() {
    std::vector<State> out;
    for (auto& event : take_events())
      if (auto* state = std::get_if<State>(&event.variant))
        out.push_back(*state);
    return out;
  }

  // Ticks (hearing the iPad on each) until a session is asked for; its request.
  std::optional<GattSessionRequest> tick_until_session(const std::string& name, int ticks = 10) {
    for (int i = 0; i < ticks; ++i) {
      // The sighting goes in before time moves, so that the coming tick finds it.
      EXPECT_TRUE(radio->hear(advertisement(name)));
      drain();
      // step() returns when a later alarm is armed: the next tick, the end of a timed session or
      // the back-off after a short one. A session without a duration may therefore be over when
      // its request is returned.
      if (!time->step())
        return std::nullopt;
      if (session->requests.size() > 0)
        return session->requests.take();
    }
    return std::nullopt;
  }

  // Gives the earliest alarm whatever it is for, so callers first wait until the one they mean is
  // armed.
  SteadyTime backing_off_until() { return time->next_deadline().value_or(SteadyTime{}); }
};

TEST_F(ScanningWorker, ListsTheDevicesOnThe40msTickEvery500ms) {
  protocol::StoredPeer known;
  known.peer_id = alice;
  known.name = "Studio";
  known.endpoint = ipad_key;
  ASSERT_TRUE(trust->save_peer(known));
  start();
  std::vector<std::pair<std::chrono::milliseconds, DeviceList>> lists;
  // With 40 ms ticks the 27th falls on 1080 ms, where the third list is due: 40 + 500 = 540 is
  // first reached at 560, and 560 + 500 = 1060 at 1080.
  for (int tick = 1; tick <= 27; ++tick) {
    ASSERT_TRUE(radio->hear(advertisement()));
    // Ticks stay on multiples of the tick length from the start, without drift.
    EXPECT_EQ(time->next_deadline(), SteadyTime{} + tick * discovery_tick) << tick;
    ASSERT_TRUE(time->step());
    for (auto& event : take_events())
      if (auto* list = std::get_if<DeviceList>(&event.variant))
        lists.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(time->elapsed()), *list);
  }
  // The first tick lists at once, then each tick 500 ms or more after the last list does.
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[0].first, 40ms);
  EXPECT_EQ(lists[1].first, 560ms);
  EXPECT_EQ(lists[2].first, 1080ms);
  // The name is the advertised one, although the stored peer with this endpoint is called
  // "Studio".
  const DeviceList expected{{{ipad_key, "Studio iPad", true, -52}}};
  EXPECT_EQ(lists[1].second, expected);
  EXPECT_EQ(lists[2].second, expected);
  EXPECT_TRUE(session->requests.size() == 0); // nothing asked for a session
}

TEST_F(ScanningWorker, ASelectedDeviceGetsASessionOnceAndTheSelectionIsUsedUp) {
  tessaline::testing::LogCapture log;
  start();
  ASSERT_TRUE(transport.select_device(ipad_key));
  plans = {{{}, transport::transport_error("the iPad went away")}};
  // The advertised model identifier has to come back in the request as the readable model name.
  auto request = tick_until_session("iPad13,1");
  ASSERT_TRUE(request);
  // The user asked for it on this PC: a manual session, whose iPad may fall back to pairing by code.
  EXPECT_EQ(*request,
            (GattSessionRequest{ipad, 1, "iPad Air (4th generation)", ipad_key, std::nullopt, std::nullopt, true}));
  // The planned session takes no virtual time, so the present instant is also the one at which it
  // failed.
  const auto failed_at = time->now();
  ASSERT_TRUE(time->wait_for_alarm_after(failed_at));
  EXPECT_EQ(backing_off_until() - failed_at, 1s);
  ASSERT_TRUE(time->step());
  // The next round hears the same iPad but nobody picked it again.
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(radio->hear(advertisement("iPad13,1")));
    drain();
    ASSERT_TRUE(time->step());
  }
  // Ten more sightings bring no request: the selection was used up by the first session, even
  // though that session failed.
  EXPECT_EQ(session->requests.size(), 0u);
  EXPECT_EQ(take_states(), (std::vector<State>{{LinkState::Ready, ""},
                                               {LinkState::Connecting, ""},
                                               {LinkState::Problem, "the iPad went away"},
                                               {LinkState::Ready, ""}}));
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "info [bluetooth] opening fresh GATT session, manual=true, directed wake=None"),
            lines.end());
}

TEST_F(ScanningWorker, FailedSessionsBackOff1_2_4_8_8SecondsAndALongSessionStartsAgainFrom1) {
  // The sixth session (index 5) lasts 31s, which starts the count afresh: its own failure is
  // followed by 1s instead of another 8s, and the next failure by 2s.
  const std::chrono::seconds expected[] = {1s, 2s, 4s, 8s, 8s, 1s, 2s};
  for (std::size_t i = 0; i < std::size(expected); ++i)
    plans.push_back({i == 5 ? std::chrono::steady_clock::duration(31s) : std::chrono::steady_clock::duration(0),
                     transport::transport_error("the link was lost")});
  start();
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    // Picked again in every round, because a selection serves for one session only.
    ASSERT_TRUE(transport.select_device(ipad_key));
    ASSERT_TRUE(tick_until_session("")) << i;
    if (i == 5) {
      const auto opened = time->now();
      ASSERT_TRUE(time->wait_for_alarm_after(opened));
      EXPECT_EQ(backing_off_until() - opened, 31s); // the session's own time
      // Ends the long session; step() returns once the back-off that follows it is armed.
      ASSERT_TRUE(time->step());
    }
    const auto failed_at = time->now();
    ASSERT_TRUE(time->wait_for_alarm_after(failed_at));
    EXPECT_EQ(backing_off_until() - failed_at, expected[i]) << i;
    ASSERT_TRUE(time->step()); // the back-off ends; a new round scans
  }
}

TEST_F(ScanningWorker, ADirectedWakeOpensASessionWithItsCounterAndARejectedTrustIsNotWokenAgain) {
  protocol::StoredPeer known;
  known.peer_id = alice;
  known.name = "Studio";
  ASSERT_TRUE(trust->save_peer(known));
  plans = {{{}, std::unexpected(transport::TransportError{transport::TransportError::BluetoothTrustRejected{}})},
           {{}, TransportResult<void>{}}};
  start();
  auto woken = tick_until_session(wake_name(7));
  ASSERT_TRUE(woken);
  // The wake name holds only two bytes of the peer's id, so the full id in the request has to come
  // from the stored peer.
  EXPECT_EQ(woken->peer_id, alice);
  EXPECT_EQ(woken->directed_wake, std::optional<std::uint8_t>(7));
  EXPECT_EQ((*trust->peer(alice))->wake, protocol::Wake{}); // nothing stored before the iPad authenticated
  ASSERT_TRUE(time->wait_for_alarm_after(time->now()));
  ASSERT_TRUE(time->step()); // the back-off
  // The counter is newer than the 7 used before, so the refusal comes from the rejected trust and
  // not from a repeated counter.
  EXPECT_FALSE(tick_until_session(wake_name(8)));
  ASSERT_TRUE(transport.select_device(ipad_key));
  auto chosen = tick_until_session(wake_name(9));
  ASSERT_TRUE(chosen);
  // The name still carries a wake, with counter 9, but the user's choice opened this session, so
  // the request has no wake counter.
  EXPECT_EQ(chosen->directed_wake, std::nullopt);
}

TEST_F(ScanningWorker, AScanThatStopsOnItsOwnAsksToCheckBluetoothAndTheEndSendsAnEmptyList) {
  start();
  ASSERT_TRUE(radio->stop_scan_on_its_own());
  // Time has not moved and the first tick at 40 ms may still be armed, so waiting for just any
  // alarm could catch that tick. Only an alarm later than it can be the back-off.
  ASSERT_TRUE(time->wait_for_alarm_after(SteadyTime{} + discovery_tick)); // backing off
  EXPECT_EQ(backing_off_until(), SteadyTime{} + 1s);
  auto done = spawn(io, transport.stop());
  ASSERT_TRUE(run_until(io, [&] { return *done; }));
  auto all = take_events();
  // Checked from the back, because the order at the end is what matters: the problem, then the
  // empty list that clears the devices, then Idle.
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(std::get<State>(all[all.size() - 3].variant),
            (State{LinkState::Problem, std::string(watcher_stopped_text)}));
  EXPECT_EQ(all[all.size() - 2], transport::TransportEvent{DeviceList{}});
  EXPECT_EQ(all.back(), (transport::TransportEvent{State{LinkState::Idle, ""}}));
}

} // namespace
} // namespace tessaline::ble

namespace tessaline::ble {
namespace {

struct WakeCase {
  // Also the suffix of the generated test's name, so it must be unique and made of letters, digits
  // or underscores.
  std::string name;
  transport::TransportError error;
  link::ErrorKind kind;
  bool woken_again;
};

class WokenIpad : public ScanningWorker, public ::testing::WithParamInterface<WakeCase> {};

// The worker decides by the error's kind whether the iPad may still wake it by itself, and tells the coordinator that
// kind with the problem.
TEST_P(WokenIpad, IsWokenAgainOnlyAfterARetryableError) {
  const WakeCase& c = GetParam();
  protocol::StoredPeer known;
  known.peer_id = alice;
  known.name = "Studio";
  ASSERT_TRUE(trust->save_peer(known));
  // The second plan is used only in the cases where the iPad may wake the worker again.
  plans = {{{}, std::unexpected(c.error)}, {{}, TransportResult<void>{}}};
  start();
  ASSERT_TRUE(tick_until_session(wake_name(7)));
  ASSERT_TRUE(time->wait_for_alarm_after(time->now()));
  ASSERT_TRUE(time->step()); // the back-off
  const auto states = take_states();
  const auto problem =
      std::find_if(states.begin(), states.end(), [](const State& state) { return state.state == LinkState::Problem; });
  ASSERT_NE(problem, states.end());
  EXPECT_EQ(*problem, (State{LinkState::Problem, c.error.message(), c.kind}));
  // Counter 8 follows 7, so a stale counter cannot explain a missing session. Where no session may
  // open, all ten ticks run and the result is empty.
  EXPECT_EQ(tick_until_session(wake_name(8)).has_value(), c.woken_again);
}

using E = transport::TransportError;
// Each kind is tried with two different errors, so a worker that looked for one particular error
// instead of the kind would fail a case.
INSTANTIATE_TEST_SUITE_P(
    Errors, WokenIpad,
    ::testing::Values(WakeCase{"LostLink", E::other("the iPad went away"), link::ErrorKind::retryable, true},
                      WakeCase{"Reset", E{E::Io{std::make_error_code(std::errc::connection_reset)}},
                               link::ErrorKind::retryable, true},
                      WakeCase{"RejectedTrust", E{E::BluetoothTrustRejected{}}, link::ErrorKind::not_retryable, false},
                      WakeCase{"OtherVersion", E{E::UsbVersion{"v1"}}, link::ErrorKind::not_retryable, false}),
    [](const ::testing::TestParamInfo<WakeCase>& info) { return info.param.name; });

} // namespace
} // namespace tessaline::ble
