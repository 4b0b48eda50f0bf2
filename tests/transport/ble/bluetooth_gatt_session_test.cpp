/*
 * Drives one Bluetooth session from set-up to teardown against a fake GATT tree and a scripted
 * authenticator, with no real radio or pairing. The tree writes each step into a journal, and the
 * authenticator notes how long that journal was when it was asked, which ties the two orders
 * together. A rig builds the context, lets a test adjust the request, the tree or the answers, and
 * then starts the session. Changes made after the start would come too late for the set-up, which
 * has run as far as it can by the time start returns.
 */
#include "transport/ble/bluetooth_gatt_session.hpp"

#include <gtest/gtest.h>

#include "tests/transport/ble/drive.hpp"
#include "tests/transport/ble/fake_gatt_tree.hpp"
#include "tests/transport/ble/secure_ipad.hpp"
#include "tests/transport/ble/worker_channels.hpp"
#include "transport/core/overlay.hpp"
#include "transport/protocol/memory_trust_store.hpp"

namespace tessaline::ble {
namespace {

using namespace std::chrono_literals;
using protocol::ControlKind;
using testing::Bytes;
using testing::run_ready;
using testing::spawn;
using transport::TransportError;
using transport::TransportEvent;
using Lines = std::vector<std::string>;

// Both descriptors are cleared to 0000 before any handler is registered, and each gets 0100 only
// after its own handler is in place, so no notification can arrive unheard.
const Lines setup_journal = {
    "open A1B2C3D4E5F6 1",  "status handler registered", "services 0001",   "characteristics 0004",
    "characteristics 0005", "event descriptors 2902",    "event cccd 0000", "control descriptors 2902",
    "control cccd 0000",    "event handler registered",  "event cccd 0100", "control handler registered",
    "control cccd 0100",
};
// The reverse idea: notifications are switched off before the handlers go, and the service is
// closed before the device that it belongs to.
const Lines teardown_journal = {
    "event cccd 0000",        "control cccd 0000", "event handler removed", "control handler removed",
    "status handler removed", "service closed",    "device closed"};

// Takes the first list by value, so the shared constants stay unchanged.
Lines joined(Lines first, const Lines& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Stands in for the pairing exchange: notes what each attempt was given and answers as the test planned, with the
// sealed channel both ends agreed on.
class PlannedAuthenticator final : public SessionAuthenticator {
public:
  // A snapshot of one call. A journal_length equal to the length of setup_journal means that the
  // link was complete when authentication began.
  struct Attempt {
    bool saved_trust = false;
    bool manual = false;
    std::size_t journal_length = 0; // how far the link's set-up had got
  };

  // Used from the front, one per attempt. Answers left over show that no further attempt was made.
  std::vector<TransportResult<AuthenticatedSession>> answers;
  std::vector<Attempt> attempts;
  // Must be set before the session starts, since authenticate reads it without a check; the rig's
  // constructor does so.
  std::shared_ptr<testing::GattJournal> journal;

  asio::awaitable<TransportResult<AuthenticatedSession>> authenticate(SessionAuthenticationInput input) override {
    attempts.push_back({input.saved_trust.has_value(), input.request.manual, journal->lines.size()});
    // An attempt that the test did not plan gets an error, so it shows up in the ending instead of
    // reading from an empty list.
    if (answers.empty())
      co_return transport::transport_error("no answer planned");
    auto answer = std::move(answers.front());
    answers.erase(answers.begin());
    co_return answer;
  }
};

// The context takes the gate and the tree when it is built, and the session takes the
// authenticator and the trust store, so those members have to be declared ahead of their users.
struct SessionRig : testing::WorkerChannels {
  asio::io_context io;
  std::shared_ptr<testing::FakeGattTree> tree =
      std::make_shared<testing::FakeGattTree>(event_characteristic_uuid, control_characteristic_uuid);
  std::shared_ptr<protocol::MemoryTrustStore> trust = std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{});
  std::shared_ptr<channels::AsyncLock> gate = std::make_shared<channels::AsyncLock>();
  WorkerContext context = context_with(std::make_shared<transport::OverlayPublisher>(), gate, tree);
  std::shared_ptr<PlannedAuthenticator> authenticator = std::make_shared<PlannedAuthenticator>();
  std::shared_ptr<GattSession> session = make_bluetooth_gatt_session(authenticator, trust);
  testing::SecureIpad ipad;
  GattSessionRequest request{0xA1B2C3D4E5F6, 1, "Studio iPad", "ble-id:ipad", testing::ipad_peer_id, {}};
  std::shared_ptr<std::optional<TransportResult<void>>> result;

  SessionRig() {
    tree->control->accepts_writes = true;
    authenticator->journal = tree->journal;
    protocol::StoredPeer peer;
    peer.peer_id = testing::ipad_peer_id;
    peer.name = "Studio iPad";
    EXPECT_TRUE(trust->save_peer(peer));
  }
  // A test that stops halfway leaves the session suspended. Sending a deadline of now and running
  // the io context lets it finish while the members it uses still exist.
  ~SessionRig() {
    if (result && !result->has_value()) {
      retire.first.send(time->now());
      run_ready(io);
    }
  }

  // Puts a sealed Hello among the early frames, as if it had arrived during authentication. The
  // session can then connect without waiting for a notification.
  AuthenticatedSession with_hello() {
    AuthenticatedSession authenticated{ipad.receiver, {}};
    authenticated.early_frames.push_back(ipad.seal(ControlKind::Hello, testing::hello_payload()));
    return authenticated;
  }

  // Returns when nothing more can run: the session has either ended or is waiting for input.
  void start() {
    result = spawn(io, session->run(request, context));
    run_ready(io);
  }
  bool running() const { return result && !result->has_value(); }
  // Turns the three possible states into one text, so a failed comparison shows what happened.
  std::string ending() const {
    if (!result || !result->has_value())
      return "still running";
    return **result ? std::string("ended normally") : (*result)->error().message();
  }
};

TEST(BluetoothGattSession, SetsUpAuthenticatesStreamsAndTakesTheLinkDownInOrder) {
  SessionRig rig;
  rig.authenticator->answers.push_back(rig.with_hello());
  rig.start();
  ASSERT_TRUE(rig.running()) << rig.ending();
  // Authentication began on the finished link, with the saved trust of the chosen peer.
  ASSERT_EQ(rig.authenticator->attempts.size(), 1u);
  EXPECT_TRUE(rig.authenticator->attempts[0].saved_trust);
  EXPECT_EQ(rig.authenticator->attempts[0].journal_length, setup_journal.size());
  // The running session holds the gate.
  EXPECT_FALSE(rig.gate->try_lock());

  // The iPad's frames arrive through the radio's notification handler.
  rig.tree->event->handler(rig.ipad.notification(ControlKind::Disconnect));
  run_ready(rig.io);
  EXPECT_EQ(rig.ending(), "ended normally");
  EXPECT_EQ(rig.tree->journal->lines, joined(setup_journal, teardown_journal));
  // Now the lock can be taken, so the session gave the gate back on its way out.
  EXPECT_TRUE(rig.gate->try_lock());
  std::vector<TransportEvent> events;
  while (auto event = rig.events.receiver.try_recv())
    events.push_back(std::move(*event));
  EXPECT_EQ(events,
            (std::vector<TransportEvent>{TransportEvent{TransportEvent::Surface{2732, 2048}},
                                         TransportEvent{TransportEvent::AuthenticatedPeer{testing::ipad_peer_id}},
                                         TransportEvent{TransportEvent::Connected{"Studio iPad"}}}));
}

TEST(BluetoothGattSession, AFailedAuthenticationStillTakesTheLinkDown) {
  SessionRig rig;
  rig.request.peer_id.reset(); // a device without saved trust: a new pairing
  rig.authenticator->answers.push_back(std::unexpected(TransportError{TransportError::BluetoothPairingCancelled{}}));
  rig.start();
  EXPECT_EQ(rig.ending(), "Bluetooth pairing was cancelled");
  ASSERT_EQ(rig.authenticator->attempts.size(), 1u);
  EXPECT_FALSE(rig.authenticator->attempts[0].saved_trust);
  // The whole journal is compared: a refused authentication happens on a finished link and costs
  // the same full teardown as a normal end.
  EXPECT_EQ(rig.tree->journal->lines, joined(setup_journal, teardown_journal));
}

// The authenticator owns the fallback to a new pairing; the session asks it once and ends with what it says, so a
// user's request never pairs twice.
TEST(BluetoothGattSession, AuthenticatesOnceAndEndsWithTheAuthenticatorsRefusal) {
  for (const bool manual : {true, false}) {
    SCOPED_TRACE(manual ? "manual" : "automatic");
    SessionRig rig;
    rig.request.manual = manual;
    rig.authenticator->answers.push_back(std::unexpected(TransportError{TransportError::BluetoothTrustRejected{}}));
    // A second answer that would succeed. If the session tried again, the ending below would read
    // "still running" instead of the refusal.
    rig.authenticator->answers.push_back(rig.with_hello());
    rig.start();
    EXPECT_EQ(rig.ending(), "The iPad no longer trusts this Windows PC. Pair again.");
    ASSERT_EQ(rig.authenticator->attempts.size(), 1u);
    EXPECT_TRUE(rig.authenticator->attempts[0].saved_trust);
    EXPECT_EQ(rig.authenticator->attempts[0].manual, manual);
    // The refusal alone does not delete the saved peer from the store.
    EXPECT_TRUE(*rig.trust->peer(testing::ipad_peer_id));
  }
}

TEST(BluetoothGattSession, ALinkThatCannotBeSetUpIsNeverAuthenticated) {
  SessionRig rig;
  // Two matches are refused like none, with the same text, because the session could not tell
  // which one to use.
  rig.tree->device->services.items.push_back(rig.tree->service); // the service found twice
  rig.start();
  EXPECT_EQ(rig.ending(), "Tessaline Bluetooth service was not found on the selected device");
  EXPECT_TRUE(rig.authenticator->attempts.empty());
  // Closing the device is the last step even when the set-up broke off early.
  EXPECT_EQ(rig.tree->journal->lines.back(), "device closed");
}

} // namespace
} // namespace tessaline::ble
