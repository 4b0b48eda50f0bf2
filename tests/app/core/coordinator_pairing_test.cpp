#include <algorithm>

#include <gtest/gtest.h>

#include "tests/app/core/coordinator_harness.hpp"

namespace tessaline::core {
namespace {

using namespace std::chrono_literals;
using testing::CoordinatorRig;
using Event = transport::TransportEvent;

const std::string attempt = "00112233445566778899aabbccddeeff";

// The Bluetooth link announces a new pairing as its session does: the pairing state, then the prompt.
void announce_prompt(CoordinatorRig& rig) {
  ASSERT_TRUE(rig.holds([&] { return rig.bluetooth->has_sink(); }));
  rig.bluetooth_event(Event{Event::State{transport::LinkState::Pairing, "Studio iPad"}});
  rig.bluetooth_event(Event{Event::PairingPrompt{"Studio iPad", "042517", attempt, 120}});
  ASSERT_TRUE(rig.holds([&] { return rig.status_copy().pairing_code.has_value(); }));
}

void leave_request(CoordinatorRig& rig, records::ControlCommand command) {
  std::lock_guard hold(rig.inbox_requests->mutex);
  rig.inbox_requests->waiting.push_back(records::ControlRequest{records::RequestTime{}, std::move(command)});
}

bool pairing_cleared(const records::StatusRecord& status) {
  return !status.pairing_device && !status.pairing_code && !status.pairing_attempt_id &&
         !status.pairing_expires_at_unix_ms && !status.pairing_confirmed_on_windows;
}

// The settings window's pick of a row for the revision it showed, made while the row is not listed again yet (a
// session has just ended and discovery starts over): it is carried out once the row is back, exactly once.
TEST(CoordinatorPairing, APickForTheShownRevisionWaitsForItsRowAndIsCarriedOutOnce) {
  CoordinatorRig rig;
  rig.start();
  ASSERT_TRUE(rig.holds([&] { return rig.bluetooth->has_sink(); }));
  const std::string select = "bluetooth select ble-id:studio";
  leave_request(rig, records::command::SelectForRevision{"ble-id:studio", rig.status_copy().connection_revision});
  rig.advance(1000ms);
  EXPECT_EQ(rig.timeline->index_of(select), -1);

  rig.bluetooth_event(Event{Event::DeviceList{{{"ble-id:studio", "Studio iPad", false, -50}}}});
  rig.advance(100ms);
  const auto entries = rig.timeline->entries();
  EXPECT_EQ(std::count(entries.begin(), entries.end(), select), 1);
  rig.advance(1000ms);
  const auto later = rig.timeline->entries();
  EXPECT_EQ(std::count(later.begin(), later.end(), select), 1);
  ASSERT_TRUE(rig.shut_down());
}

// A pick still waiting goes once the revision it was made for has passed, or once the user asks for something else.
TEST(CoordinatorPairing, AWaitingPickGoesWithItsRevisionOrTheNextRequest) {
  for (const bool by_request : {false, true}) {
    SCOPED_TRACE(by_request ? "the next request" : "a new revision");
    CoordinatorRig rig;
    rig.start();
    ASSERT_TRUE(rig.holds([&] { return rig.bluetooth->has_sink(); }));
    leave_request(rig, records::command::SelectForRevision{"ble-id:studio", rig.status_copy().connection_revision});
    rig.advance(500ms);
    if (by_request)
      leave_request(rig, records::command::Rescan{});
    else
      rig.bluetooth_event(Event{Event::State{transport::LinkState::Connecting, ""}});
    rig.advance(1000ms);
    rig.bluetooth_event(Event{Event::DeviceList{{{"ble-id:studio", "Studio iPad", false, -50}}}});
    rig.advance(1000ms);
    EXPECT_EQ(rig.timeline->index_of("bluetooth select ble-id:studio"), -1);
    ASSERT_TRUE(rig.shut_down());
  }
}

TEST(CoordinatorPairing, ThePromptFillsTheStatusAndOnlyAConfirmationOfThisAttemptReachesTheTransport) {
  CoordinatorRig rig;
  rig.start();
  // Off a whole second, so an expiry rounded to seconds would show.
  rig.advance(1234ms);
  announce_prompt(rig);
  auto status = rig.status_copy();
  EXPECT_EQ(status.connection_state, records::ConnectionState::pairing("Studio iPad"));
  EXPECT_EQ(status.transport, records::TransportKind::Bluetooth);
  EXPECT_EQ(status.pairing_device, "Studio iPad");
  EXPECT_EQ(status.pairing_code, "042517");
  EXPECT_EQ(status.pairing_attempt_id, attempt);
  ASSERT_NE(rig.clock().unix_millis() % 1000, 0);
  EXPECT_EQ(status.pairing_expires_at_unix_ms, static_cast<std::uint64_t>(rig.clock().unix_millis()) + 120'000);
  EXPECT_FALSE(status.pairing_confirmed_on_windows);

  // The settings window confirms an attempt that is no longer shown: nothing reaches the transport.
  leave_request(rig, records::command::ConfirmPairingForAttempt{std::string(32, 'f')});
  rig.advance(500ms);
  EXPECT_EQ(rig.timeline->index_of("bluetooth confirm " + std::string(32, 'f')), -1);
  EXPECT_FALSE(rig.status_copy().pairing_confirmed_on_windows);

  leave_request(rig, records::command::ConfirmPairingForAttempt{attempt});
  rig.advance(500ms);
  EXPECT_NE(rig.timeline->index_of("bluetooth confirm " + attempt), -1);
  EXPECT_TRUE(rig.status_copy().pairing_confirmed_on_windows);
  rig.bluetooth_event(Event{Event::PairingConfirmed{attempt}});
  rig.settle();
  EXPECT_TRUE(rig.status_copy().pairing_confirmed_on_windows);
  EXPECT_EQ(rig.status_copy().pairing_code, "042517");

  // The link connects: the pairing is over and its prompt comes down.
  rig.bluetooth_event(Event{Event::Connected{"Studio iPad"}});
  ASSERT_TRUE(rig.holds([&] { return rig.status_copy().connected; }));
  EXPECT_TRUE(pairing_cleared(rig.status_copy()));
  ASSERT_TRUE(rig.shut_down());
}

TEST(CoordinatorPairing, APromptThatEndsOrFailsIsTakenDown) {
  struct Case {
    std::string name;
    Event ending;
  };
  const Case cases[] = {
      {"ended", Event{Event::PairingEnded{}}},
      {"problem", Event{Event::State{transport::LinkState::Problem, "Bluetooth pairing confirmation expired"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinatorRig rig;
    rig.start();
    announce_prompt(rig);
    leave_request(rig, records::command::CancelPairingForAttempt{attempt});
    rig.advance(500ms);
    EXPECT_NE(rig.timeline->index_of("bluetooth cancel " + attempt), -1);
    rig.bluetooth_event(c.ending);
    ASSERT_TRUE(rig.holds([&] { return !rig.status_copy().pairing_code.has_value(); }));
    EXPECT_TRUE(pairing_cleared(rig.status_copy()));
    ASSERT_TRUE(rig.shut_down());
  }
}

} // namespace
} // namespace tessaline::core
