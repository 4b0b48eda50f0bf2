/*
 * Feeds session events, each tagged with a generation number, to a coordinator running a test
 * Wi-Fi manager, then checks the published status, the pen frames and the calls that reached the
 * manager. The rig installs that manager through the services hook before it starts the
 * coordinator, and keeps the event sender the coordinator passes in. Manager and test share one
 * record, so a test can start the next session or read back answers while the coordinator runs.
 * Events go in through relay, which settles the rig before returning, so checks can follow at
 * once. User requests go in through a queued inbox instead and need virtual time to advance.
 */
#include <deque>

#include <gtest/gtest.h>

#include "tests/app/core/coordinator_harness.hpp"
#include "tests/support/log_capture.hpp"

namespace tessaline::core {
namespace {

using protocol::EventType;
using testing::CoordinatorRig;
using Kind = records::ConnectionState::Kind;

// A manager that runs one session of the generation the test sets and remembers the pairing answers; the test
// speaks for that session's relay through the event sender the coordinator handed over.
struct WifiSide {
  // Empty means that no session runs. The manager's answers about its session come from here, so a
  // test starts the next session by setting it.
  std::optional<std::uint64_t> generation;
  // Attempt id and accept flag in call order. Comparing the whole vector also shows that no other
  // answer came through.
  std::vector<std::pair<std::string, bool>> answers;
  // Empty until the coordinator asks for its manager, and emptied again by the manager's shutdown;
  // relay asserts that it is set.
  std::optional<channels::Sender<CoordinatorEvent>> events;
  std::shared_ptr<protocol::TrustStore> trust; // the coordinator's production trust
  // Counts a call only while a generation is set. If the coordinator ended the session first and
  // recorded the disconnect afterwards, this would stay at 0.
  int disconnects_recorded = 0;
  int sessions_disconnected = 0;
  std::vector<std::uint64_t> ended; // the generations whose end the coordinator passed on
};

// Otherwise idle: it discovers nothing and offers no trust to the cable.
class SessionManager final : public startup::IdleWifiManager {
public:
  SessionManager(std::shared_ptr<WifiSide> side, const CoordinatorTrust& trust)
      : IdleWifiManager(trust), side_(std::move(side)) {}
  bool wifi_available() override { return true; }
  std::vector<WirelessTrustIdentity> wireless_identities() override { return {}; }
  bool has_session() override { return side_->generation.has_value(); }
  std::optional<std::uint64_t> session_generation() override { return side_->generation; }
  // The session ends here: from now on the manager runs none.
  std::optional<std::string> disconnect_session() override {
    // Only a running session is counted, so a second call in a row adds nothing.
    if (side_->generation)
      ++side_->sessions_disconnected;
    side_->generation.reset();
    return std::nullopt;
  }
  Result<void> record_wifi_disconnect(const std::optional<protocol::PeerId>&,
                                      const std::optional<std::string>&) override {
    // Recorded while the session still names its iPad.
    if (side_->generation)
      ++side_->disconnects_recorded;
    return {};
  }
  // Logs every generation it is given but clears only the running one: with 5 running, the end of
  // 4 is logged and 5 stays.
  void session_ended(std::uint64_t generation) override {
    side_->ended.push_back(generation);
    if (side_->generation == generation)
      side_->generation.reset();
  }
  // Accepts whatever id it is given, so an answer for the wrong attempt has to be held back by the
  // coordinator; one that slipped through would show up in the answers.
  bool answer_pairing(const std::string& attempt_id, bool accept) override {
    side_->answers.emplace_back(attempt_id, accept);
    return true;
  }
  // The shared record outlives the manager, so the sender is dropped here explicitly instead of
  // living on with the test's copy of the record.
  asio::awaitable<void> shutdown() override {
    side_->events.reset();
    co_return;
  }

private:
  // Shared because the coordinator's side owns the manager through a unique_ptr while the test
  // goes on reading and changing the record.
  std::shared_ptr<WifiSide> side_;
};

// Generation 5 is running from the start and is the default for relayed events; the tests use 4
// for an older session and 6 for the next one.
struct WifiRig {
  CoordinatorRig rig;
  std::shared_ptr<WifiSide> side = std::make_shared<WifiSide>();

  // A test passes further service changes in here. They must be known before start, which is why
  // the constructor takes them.
  explicit WifiRig(std::function<void(CoordinatorServices&)> more = {}) {
    side->generation = 5;
    rig.adjust_services = [side = side, more = std::move(more)](CoordinatorServices& services) {
      // The default argument is an empty function, and calling that would throw.
      if (more)
        more(services);
      // Set after the test's own changes, so these cannot replace the manager the rig depends on.
      services.make_wifi_manager = [side](const config::Config&, const CoordinatorTrust& trust,
                                          channels::Sender<CoordinatorEvent> events, const asio::any_io_executor&) {
        side->events.emplace(std::move(events));
        side->trust = trust.store;
        return std::make_unique<SessionManager>(side, trust);
      };
    };
    rig.start();
  }

  // Sends one event as the session's relay would, stamped with the virtual time, and lets the
  // coordinator handle it before returning. A failed ASSERT leaves only this helper, not the
  // calling test.
  void relay(SessionEvent event, std::uint64_t generation = 5) {
    ASSERT_TRUE(side->events);
    CoordinatorEvent item{std::move(event), rig.virtual_clock.steady_now(), generation, records::TransportKind::Wifi};
    ASSERT_EQ(side->events->try_send(std::move(item)), channels::TrySend::Sent);
    rig.settle();
  }
  void state(records::ConnectionState value, std::uint64_t generation = 5) {
    relay(SessionEvent{SessionEvent::State{std::move(value)}}, generation);
  }
  // Takes the pen event out of the record a cable link would deliver and wraps it as session
  // input, so both kinds of link are tested with the same values. It is sent under the default
  // generation.
  void pen(EventType type, float x, float y) {
    relay(SessionEvent{
        SessionEvent::Input{std::get<transport::TransportEvent::Pen>(CoordinatorRig::pen(type, x, y).variant).event}});
  }
};

bool is_down(const platform::PenFrame& frame) { return (frame.pointer_flags & platform::POINTER_FLAG_DOWN) != 0; }
bool is_up(const platform::PenFrame& frame) { return (frame.pointer_flags & platform::POINTER_FLAG_UP) != 0; }

TEST(CoordinatorWifi, APairingPromptFillsTheStatusAndItsConfirmationIsShown) {
  WifiRig wifi;
  wifi.state(records::ConnectionState::handshaking());
  EXPECT_EQ(wifi.rig.status_copy().connection_state.kind, Kind::Handshaking);
  wifi.state(records::ConnectionState::pairing("Studio iPad"));
  // The ids in this test have the same length and differ only in their letter, so only a
  // comparison of the content can tell them apart.
  const std::string attempt(64, 'a');
  wifi.relay(SessionEvent{SessionEvent::PairingPrompt{"Studio iPad", "123456", attempt, 120}});
  auto status = wifi.rig.status_copy();
  EXPECT_EQ(status.connection_state, records::ConnectionState::pairing("Studio iPad"));
  EXPECT_EQ(status.transport, records::TransportKind::Wifi);
  EXPECT_EQ(status.pairing_device, "Studio iPad");
  EXPECT_EQ(status.pairing_code, "123456");
  EXPECT_EQ(status.pairing_attempt_id, attempt);
  // The prompt gives a lifetime in seconds, the status a Unix time in milliseconds: 120 s becomes
  // the current time plus 120,000. The exact match relies on the virtual clock standing still
  // since the prompt.
  EXPECT_EQ(status.pairing_expires_at_unix_ms,
            static_cast<std::uint64_t>(wifi.rig.virtual_clock.unix_millis()) + 120'000);
  EXPECT_FALSE(status.pairing_confirmed_on_windows);

  wifi.relay(SessionEvent{SessionEvent::PairingConfirmed{std::string(64, 'b')}}); // another attempt's
  EXPECT_FALSE(wifi.rig.status_copy().pairing_confirmed_on_windows);
  wifi.relay(SessionEvent{SessionEvent::PairingConfirmed{attempt}});
  EXPECT_TRUE(wifi.rig.status_copy().pairing_confirmed_on_windows);

  // The cancellation names no attempt; it clears the prompt that is shown.
  wifi.relay(SessionEvent{SessionEvent::PairingCancelled{}});
  status = wifi.rig.status_copy();
  EXPECT_FALSE(status.pairing_device);
  EXPECT_FALSE(status.pairing_attempt_id);
  ASSERT_TRUE(wifi.rig.shut_down());
}

TEST(CoordinatorWifi, TheConnectedSessionsInputTakesThePathOfEveryLink) {
  WifiRig wifi;
  wifi.state(records::ConnectionState::handshaking());
  wifi.relay(SessionEvent{SessionEvent::Hello{1024, 768}});
  wifi.state(records::ConnectionState::connected("Studio iPad"));
  auto status = wifi.rig.status_copy();
  EXPECT_TRUE(status.connected);
  EXPECT_EQ(status.device_name, "Studio iPad");
  EXPECT_EQ(status.transport, records::TransportKind::Wifi);

  wifi.relay(SessionEvent{SessionEvent::DeviceInfo{protocol::DeviceInfo{"iPad13,4", 256, {}, {}, {}}}});
  EXPECT_EQ(wifi.rig.status_copy().device_info->model_identifier, "iPad13,4");

  wifi.pen(EventType::TipDown, 0.5F, 0.5F);
  wifi.pen(EventType::Move, 0.25F, 0.25F);
  wifi.pen(EventType::TipUp, 0.25F, 0.25F);
  const auto frames = wifi.rig.pen_frames();
  const auto down = std::find_if(frames.begin(), frames.end(), is_down);
  ASSERT_NE(down, frames.end());
  // The expected point comes from the mapping function itself, so this checks the way through the
  // coordinator and not the arithmetic. The first down frame belongs to the touch at 0.5, before
  // the move to 0.25.
  const auto expected = injector::map_absolute(injector::Mapping{{}, {}, {0, 0, 1920, 1080}}, 0.5, 0.5);
  EXPECT_EQ(down->x, expected->x);
  EXPECT_EQ(down->y, expected->y);
  EXPECT_TRUE(is_up(frames.back()));
  ASSERT_TRUE(wifi.rig.shut_down());
}

// However the running session ends, the manager hears of it and keeps nothing of it; what an older session says, or
// a session that goes on, changes nothing there.
TEST(CoordinatorWifi, TheEndOfTheRunningSessionReachesTheManager) {
  struct Case {
    const char* name;
    SessionEvent event;
    bool ends;
  };
  const Case cases[] = {
      {"closed by the iPad", SessionEvent{SessionEvent::State{records::ConnectionState::disconnected()}}, true},
      {"timed out", SessionEvent{SessionEvent::State{records::ConnectionState::error("wireless peer timed out")}},
       true},
      {"pairing cancelled", SessionEvent{SessionEvent::PairingCancelled{}}, true},
      {"a round trip", SessionEvent{SessionEvent::Pong{3.0}}, false},
      {"still connecting", SessionEvent{SessionEvent::State{records::ConnectionState::handshaking()}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case, since an ending event clears the running generation.
    WifiRig wifi;
    wifi.state(records::ConnectionState::connected("Studio iPad"));
    wifi.relay(SessionEvent{SessionEvent::State{records::ConnectionState::disconnected()}}, 4); // an older one
    wifi.relay(c.event);
    // The exact list shows two things: the end of 5 is passed on once, and the Disconnected of 4
    // is not passed on at all.
    EXPECT_EQ(wifi.side->ended, c.ends ? std::vector<std::uint64_t>{5} : std::vector<std::uint64_t>{});
    ASSERT_TRUE(wifi.rig.shut_down());
  }
}

TEST(CoordinatorWifi, ARoundTripIsLoggedUnderTheWifiArea) {
  tessaline::testing::LogCapture log;
  WifiRig wifi;
  wifi.state(records::ConnectionState::connected("Studio iPad"));
  wifi.relay(SessionEvent{SessionEvent::Pong{12.5}});
  const auto lines = log.lines();
  // Matches the whole line, level and area included, and expects it exactly once.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "debug [wifi] round trip 12.5 ms"), 1)
      << ::testing::PrintToString(lines);
  ASSERT_TRUE(wifi.rig.shut_down());
}

TEST(CoordinatorWifi, AReplacedSessionsEventsChangeNothing) {
  WifiRig wifi;
  wifi.state(records::ConnectionState::connected("Studio iPad"));
  // The same kind of event from generation 5 would end the connection and set the error, as the
  // mid-stroke test shows.
  wifi.state(records::ConnectionState::error("wireless peer timed out"), 4);
  wifi.pen(EventType::TipDown, 0.5F, 0.5F);
  // Counted after the touch down, with a stroke in progress, so a frame caused by the older
  // session's input would raise the number.
  const auto frames_before = wifi.rig.pen_frames().size();
  wifi.relay(SessionEvent{SessionEvent::Input{protocol::PenEvent{}}}, 4);
  EXPECT_EQ(wifi.rig.pen_frames().size(), frames_before);
  const auto status = wifi.rig.status_copy();
  EXPECT_TRUE(status.connected);
  EXPECT_FALSE(status.connection_error);
  ASSERT_TRUE(wifi.rig.shut_down());
}

TEST(CoordinatorWifi, TheSessionEndingMidStrokeLiftsThePenAndShowsItsError) {
  WifiRig wifi;
  wifi.state(records::ConnectionState::connected("Studio iPad"));
  wifi.pen(EventType::TipDown, 0.5F, 0.5F);
  ASSERT_FALSE(wifi.rig.pen_frames().empty());
  // Makes sure the stroke is still open; otherwise the single lift counted below could have come
  // from before the error.
  ASSERT_FALSE(is_up(wifi.rig.pen_frames().back()));
  wifi.state(records::ConnectionState::error("Wi-Fi application Hello timed out"));
  const auto frames = wifi.rig.pen_frames();
  EXPECT_EQ(std::count_if(frames.begin(), frames.end(), is_up), 1);
  const auto status = wifi.rig.status_copy();
  EXPECT_FALSE(status.connected);
  EXPECT_EQ(status.connection_error, "Wi-Fi application Hello timed out");
  EXPECT_EQ(status.connection_error_transport, records::TransportKind::Wifi);
  ASSERT_TRUE(wifi.rig.shut_down());
}

// Requests the test queues, taken one per poll as the receiver's inbox hands them out.
class QueuedInbox final : public ControlRequestInbox {
public:
  explicit QueuedInbox(std::shared_ptr<std::deque<records::ControlRequest>> queue) : queue_(std::move(queue)) {}
  // An empty optional means that nothing is waiting, which is a success and not an error.
  Result<std::optional<records::ControlRequest>> poll_control_inbox() override {
    if (queue_->empty())
      return std::optional<records::ControlRequest>{};
    // Moved out before the pop, which destroys the element at the front.
    auto request = std::move(queue_->front());
    queue_->pop_front();
    return std::optional<records::ControlRequest>(std::move(request));
  }

private:
  // Shared so that the test can add requests after the inbox has been handed to the coordinator.
  std::shared_ptr<std::deque<records::ControlRequest>> queue_;
};

TEST(CoordinatorWifi, TheUsersAnswerToTheShownAttemptGoesToTheSession) {
  auto queue = std::make_shared<std::deque<records::ControlRequest>>();
  WifiRig wifi(
      [queue](CoordinatorServices& services) { services.control_inbox = std::make_unique<QueuedInbox>(queue); });
  wifi.state(records::ConnectionState::pairing("Studio iPad"));
  const std::string attempt(64, 'c');
  wifi.relay(SessionEvent{SessionEvent::PairingPrompt{"Studio iPad", "123456", attempt, 120}});
  const auto now = records::RequestTime::from_readings(wifi.rig.virtual_clock.unix_millis(), std::nullopt);
  // The request for an attempt that is not shown goes first: it must be dropped without blocking
  // the valid one behind it.
  queue->push_back({now, records::ControlCommand{records::command::ConfirmPairingForAttempt{std::string(64, 'd')}}});
  queue->push_back({now, records::ControlCommand{records::command::ConfirmPairingForAttempt{attempt}}});
  // Each poll hands out one request, so the time advanced has to cover at least two polls.
  wifi.rig.advance(std::chrono::seconds(2));
  EXPECT_EQ(wifi.side->answers, (std::vector<std::pair<std::string, bool>>{{attempt, true}}));
  EXPECT_TRUE(wifi.rig.status_copy().pairing_confirmed_on_windows);
  ASSERT_TRUE(wifi.rig.shut_down());
}

// Bluetooth failing to discover while the Wi-Fi pairing waits for the user leaves the prompt and its transport in
// the status, so the confirmation still reaches the session.
TEST(CoordinatorWifi, ABluetoothProblemDuringAWifiPairingLeavesThePromptAnswerable) {
  auto queue = std::make_shared<std::deque<records::ControlRequest>>();
  WifiRig wifi(
      [queue](CoordinatorServices& services) { services.control_inbox = std::make_unique<QueuedInbox>(queue); });
  wifi.state(records::ConnectionState::pairing("Studio iPad"));
  const std::string attempt(64, 'e');
  wifi.relay(SessionEvent{SessionEvent::PairingPrompt{"Studio iPad", "123456", attempt, 120}});
  // The Bluetooth link needs the coordinator's sink before the test can send an event through it.
  ASSERT_TRUE(wifi.rig.holds([&] { return wifi.rig.bluetooth->has_sink(); }));
  wifi.rig.bluetooth_event(
      transport::TransportEvent{transport::TransportEvent::State{transport::LinkState::Problem, "Bluetooth is off"}});
  wifi.rig.settle();
  const auto status = wifi.rig.status_copy();
  EXPECT_EQ(status.connection_state, records::ConnectionState::pairing("Studio iPad"));
  EXPECT_EQ(status.transport, records::TransportKind::Wifi);
  EXPECT_EQ(status.pairing_attempt_id, attempt);
  const auto now = records::RequestTime::from_readings(wifi.rig.virtual_clock.unix_millis(), std::nullopt);
  queue->push_back({now, records::ControlCommand{records::command::ConfirmPairingForAttempt{attempt}}});
  wifi.rig.advance(std::chrono::seconds(2));
  EXPECT_EQ(wifi.side->answers, (std::vector<std::pair<std::string, bool>>{{attempt, true}}));
  ASSERT_TRUE(wifi.rig.shut_down());
}

// The session commits a new iPad's trust before its Hello; its Connected shows that iPad among the paired ones.
TEST(CoordinatorWifi, ConnectingAfterAPairingListsTheIpadAmongThePairedOnes) {
  WifiRig wifi;
  wifi.state(records::ConnectionState::handshaking());
  EXPECT_TRUE(wifi.rig.status_copy().paired_devices.empty());
  protocol::StoredPeer peer;
  peer.peer_id = protocol::PeerId{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  peer.name = "Studio iPad";
  peer.secret.fill(7);
  ASSERT_TRUE(wifi.side->trust->save_peer(peer));                    // as the session's trust commit stores it
  wifi.state(records::ConnectionState::connected("Studio iPad"), 4); // a replaced session's: not heard
  // The store already holds the iPad, so the empty list shows that saving alone does not update
  // the status; the running session's Connected does.
  EXPECT_TRUE(wifi.rig.status_copy().paired_devices.empty());
  wifi.state(records::ConnectionState::connected("Studio iPad"));
  const auto status = wifi.rig.status_copy();
  ASSERT_EQ(status.paired_devices.size(), 1u);
  // Each byte of the peer id becomes two lowercase hex digits, leading zero kept: 1 gives 01, 10
  // gives 0a, 15 gives 0f, for 32 digits after the prefix.
  EXPECT_EQ(status.paired_devices[0].id, "wifi:000102030405060708090a0b0c0d0e0f");
  EXPECT_EQ(status.paired_devices[0].name, "Studio iPad");
  EXPECT_TRUE(status.paired_devices[0].trusted);
  ASSERT_TRUE(wifi.rig.shut_down());
}

// The settings window's disconnect ends the session in the manager, which then no longer hears that session's own
// last Disconnected: the coordinator lets the Wi-Fi link go itself, lifting the pen and starting the status again
// under a new revision, and the next session is heard as a fresh connection.
TEST(CoordinatorWifi, TheUsersDisconnectEndsTheSessionAndLetsGoOfTheWifiLink) {
  auto queue = std::make_shared<std::deque<records::ControlRequest>>();
  WifiRig wifi(
      [queue](CoordinatorServices& services) { services.control_inbox = std::make_unique<QueuedInbox>(queue); });
  wifi.state(records::ConnectionState::connected("Studio iPad"));
  wifi.pen(EventType::TipDown, 0.5F, 0.5F);
  ASSERT_FALSE(is_up(wifi.rig.pen_frames().back()));
  auto status = wifi.rig.status_copy();
  ASSERT_TRUE(status.connected);
  ASSERT_EQ(status.transport, records::TransportKind::Wifi);
  // A disconnect request names the revision it was meant for, so one made for an earlier
  // connection cannot end the present one.
  const std::uint64_t revision = status.connection_revision;

  const auto now = records::RequestTime::from_readings(wifi.rig.virtual_clock.unix_millis(), std::nullopt);
  queue->push_back({now, records::ControlCommand{records::command::DisconnectForRevision{revision - 1}}});
  wifi.rig.advance(std::chrono::seconds(1));
  EXPECT_EQ(wifi.side->sessions_disconnected, 0) << "a request for an older revision changes nothing";
  EXPECT_TRUE(wifi.rig.status_copy().connected);

  // This request reuses the time read before the first one, a second old by now, and is still
  // carried out.
  queue->push_back({now, records::ControlCommand{records::command::DisconnectForRevision{revision}}});
  wifi.rig.advance(std::chrono::seconds(1));
  // Being 1 also proves the order: the disconnect was recorded before the manager let the session
  // go.
  EXPECT_EQ(wifi.side->disconnects_recorded, 1);
  EXPECT_EQ(wifi.side->sessions_disconnected, 1);
  const auto frames = wifi.rig.pen_frames();
  EXPECT_EQ(std::count_if(frames.begin(), frames.end(), is_up), 1);
  status = wifi.rig.status_copy();
  EXPECT_FALSE(status.connected);
  EXPECT_FALSE(status.transport);
  EXPECT_EQ(status.connection_state.kind, Kind::Discovering);
  EXPECT_GT(status.connection_revision, revision);

  // The ended session's own last words are not heard; the next session's are.
  wifi.state(records::ConnectionState::disconnected());
  // The disconnect left the manager without a generation. Setting one starts the next session,
  // whose events must carry the same number to be heard.
  wifi.side->generation = 6;
  wifi.state(records::ConnectionState::handshaking(), 6);
  EXPECT_EQ(wifi.rig.status_copy().connection_state.kind, Kind::Handshaking);
  wifi.state(records::ConnectionState::connected("Studio iPad"), 6);
  status = wifi.rig.status_copy();
  EXPECT_TRUE(status.connected);
  EXPECT_EQ(status.transport, records::TransportKind::Wifi);
  ASSERT_TRUE(wifi.rig.shut_down());
}

} // namespace
} // namespace tessaline::core
