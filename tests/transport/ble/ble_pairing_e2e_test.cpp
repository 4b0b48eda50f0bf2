// Session authentication against the simulated iPad, tools/ipad-sim --ble, as a process of its own over the
// simulated radio: the link is opened as a session opens it, and the iPad's side of the exchange is the simulator's.
// The worker's time is virtual, so the two-minute confirmation is crossed by advancing it; every wait on the other
// process has a generous upper bound of real time.

#include "support/coroutine_frames.hpp"

#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <gtest/gtest.h>

#include "support/base64.hpp"
#include "support/hex.hpp"
#include "tests/support/listening_program.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/transport/ble/authentication_rig.hpp"
#include "tests/transport/ble/drive.hpp"
#include "tests/transport/ble/mailbox.hpp"
#include "tests/transport/ble/worker_channels.hpp"
#include "transport/ble/bluetooth_transport.hpp"
#include "transport/ble/control_write.hpp"
#include "transport/ble/gatt_link.hpp"
#include "transport/ble/session_authenticator.hpp"
#include "transport/ble/worker_loop.hpp"
#include "transport/protocol/secure_frame.hpp"

namespace tessaline::ble {
namespace {

using namespace std::chrono_literals;
using testing::run_until;
using testing::spawn;
using transport::TransportEvent;
using Action = BluetoothPairingAction;

// Joins three things: the simulator process, the session code running on `io` in the test's own
// thread, and a reader thread that collects the simulator's output. WorkerChannels supplies the
// far ends the tests use: actions to the session, events from it, the retire signal and the
// virtual clock. Members are initialised in declaration order and several depend on earlier ones,
// so moving a member can break the set-up.
class PairingWithSimulatedIpad : public ::testing::Test, public testing::WorkerChannels {
protected:
  const protocol::PeerId ipad_id{0x5E, 0x11, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const protocol::LocalId receiver_id{0xC0, 0xFF, 0xEE, 0x42, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

  tessaline::testing::ScratchFolder scratch;
  // The socket lies in the scratch folder, so the folder is declared first; destruction runs in
  // reverse and removes it after this member is gone.
  tessaline::testing::ListeningProgram peripheral = tessaline::testing::start_listening_program(
      "ipad-sim",
      {"--ble", "--listen", "unix:" + (scratch.path() / "radio.sock").string(), "--device-id", base64_encode(ipad_id)});
  // Must be set before the radio below is opened, and needs the path that the started simulator
  // reported.
  tessaline::testing::ScopedEnvironment radio_path{"TESSALINE_BLE_SIM", peripheral.unix_path};
  // The name the iPad is told; it comes back as name=STUDIO-PC in the simulator's pairing-request
  // lines.
  tessaline::testing::ScopedEnvironment computer_name{"COMPUTERNAME", "STUDIO-PC"};
  std::shared_ptr<platform::BluetoothRadio> radio = platform::open_bluetooth_radio();
  asio::io_context io;
  // Keeps the runtime waiting for the simulator's next line even when the session has nothing in flight.
  asio::executor_work_guard<asio::io_context::executor_type> keep_running = asio::make_work_guard(io);
  WorkerContext context = context_with(nullptr, nullptr, radio);
  // Counts writes to the store, so a test can show that a session left the saved trust alone as
  // well as that the contents are equal.
  std::shared_ptr<testing::CountingTrustStore> trust = std::make_shared<testing::CountingTrustStore>(receiver_id);
  // Address and type match the target that start() opens. The link identity given here is what a
  // successful pairing stores as the peer's endpoint.
  GattSessionRequest request{0xA1B2C3D4E5F6, 1, "iPad", std::string(testing::link_identity), ipad_id, std::nullopt};
  BluetoothSessionAuthenticator authenticator;

  // One session's link and its receivers.
  struct Session {
    // The sending ends of both channels go to the link and the receiving ends to the
    // authenticator; the pairs stay here so a test can go on reading after authentication has
    // finished.
    std::pair<ControlSender, channels::Receiver<ControlInput>> control = channels::unbounded<ControlInput>();
    std::pair<channels::Sender<std::vector<std::uint8_t>>, channels::Receiver<std::vector<std::uint8_t>>> input =
        channels::bounded<std::vector<std::uint8_t>>(event_input_capacity);
    // Empty until the link has opened, so the destructor releases nothing for a session that got
    // no link.
    std::optional<GattLink> link;
    // The optional is empty while authentication runs; afterwards it holds either the
    // authenticated session or its error.
    std::shared_ptr<std::optional<TransportResult<AuthenticatedSession>>> result;
    ~Session() {
      if (link)
        release_gatt_link(*link);
    }
  };

  // The simulator's lines, read on a thread of their own so the session's runtime keeps running meanwhile; each
  // line also wakes the runtime, so a test waiting on it sees the line at once.
  testing::Mailbox<std::string> lines;
  // Declared after everything it uses, since the thread starts as soon as this member is
  // initialised and reads `peripheral`, `lines` and `io` at once.
  std::thread reader{[this] {
    for (;;) {
      auto line = peripheral.process.read_stdout_line(60s);
      // A failed read and the end of the output both end the loop.
      if (!line || !*line)
        break;
      lines.put(std::move(**line));
      // Posting to an io_context is allowed from another thread, so the reader touches no session
      // state directly.
      asio::post(io, [] {});
    }
    // A marker put after the last line, so expect_line can report that the simulator is gone
    // instead of waiting for its full time limit.
    lines.put("(ended)");
    asio::post(io, [] {});
  }};

  // The order matters. Retiring at the current virtual time is due at once, and run_ready lets
  // pending coroutines act on it while the simulator still lives. Closing stdin and waiting then
  // gives the process its chance to exit, which ends the output the reader is blocked on. The join
  // comes last, and cannot be dropped: destroying a joinable std::thread terminates the program.
  void TearDown() override {
    retire.first.send(time->now());
    testing::run_ready(io);
    peripheral.process.close_stdin();
    (void)peripheral.process.wait(10s);
    reader.join();
  }

  // Takes lines until one starts with the prefix and returns that whole line, discarding those
  // before it. Expected lines must therefore be asked for in the order the simulator prints them.
  // After a failure it returns an empty string, so a caller's comparison fails as well.
  std::string expect_line(std::string_view prefix) {
    for (;;) {
      if (!run_until(io, [&] { return lines.size() > 0; })) {
        ADD_FAILURE() << "the simulated iPad never said " << prefix;
        return {};
      }
      // No wait is needed, because the condition above has just seen a line and nothing else takes
      // from this mailbox.
      auto line = lines.take(0ms);
      if (!line || *line == "(ended)") {
        ADD_FAILURE() << "the simulated iPad ended before it said " << prefix;
        return {};
      }
      if (line->starts_with(prefix))
        return *line;
    }
  }

  // Returns once the simulator has acknowledged the command, so the next step sees its effect.
  // Lines queued before the acknowledgement are discarded on the way. A failed assertion leaves
  // this helper, not the test that called it.
  void command(const std::string& line) {
    ASSERT_TRUE(peripheral.process.write_stdin(line + "\n"));
    EXPECT_EQ(expect_line("ok " + line), "ok " + line);
  }

  // Opens the link and starts authenticating it; with `saved`, by that trust.
  std::unique_ptr<Session> start(std::optional<protocol::StoredPeer> saved) {
    // Kept on the heap so that the link and channels stay at the same address when the pointer is
    // returned with authentication still under way.
    auto session = std::make_unique<Session>();
    auto opened = spawn(io, open_gatt_link(*radio, {0xA1B2C3D4E5F6, 1}, retire.second, *time,
                                           {session->control.first, session->input.first}));
    EXPECT_TRUE(run_until(io, [&] { return opened->has_value(); }));
    EXPECT_TRUE(*opened && **opened) << (*opened && !**opened ? (*opened)->error().message() : "never opened");
    if (!*opened || !**opened)
      return session;
    // The link moves into the session before authentication is started on it, so the destructor
    // will release it however the test ends.
    session->link = std::move(***opened);
    session->result = spawn(
        io, authenticator.authenticate(SessionAuthenticationInput{
                *session->link, {session->input.second, session->control.second}, request, context, trust, saved}));
    return session;
  }

  // Empty when no event comes within the time limit and also when the receive itself yields
  // nothing.
  std::optional<TransportEvent> next_event() {
    auto event = spawn(io, events.receiver.recv());
    if (!run_until(io, [&] { return event->has_value(); }))
      return std::nullopt;
    return **event;
  }

  // The prompt the session announced, after its pairing state.
  std::optional<TransportEvent::PairingPrompt> prompt() {
    // Takes exactly two events, the state and then the prompt, so no older event may be left in
    // the queue when this is called.
    auto state = next_event();
    EXPECT_TRUE(state && std::holds_alternative<TransportEvent::State>(state->variant));
    auto shown = next_event();
    if (!shown || !std::holds_alternative<TransportEvent::PairingPrompt>(shown->variant)) {
      ADD_FAILURE() << "no pairing prompt";
      return std::nullopt;
    }
    return std::get<TransportEvent::PairingPrompt>(shown->variant);
  }

  // The reference points into the session's own result, so the session has to outlive its use.
  TransportResult<AuthenticatedSession>& finish(Session& session) {
    EXPECT_TRUE(run_until(io, [&] { return session.result->has_value(); }));
    return **session.result;
  }

  // A first pairing, confirmed; the stored peer it left.
  protocol::StoredPeer pair() {
    // This session is local, so returning from pair() releases its link; the tests then start a
    // second session with the trust it left.
    auto session = start(std::nullopt);
    auto shown = prompt();
    if (!shown)
      return {};
    actions.send(Action{Action::Confirm{shown->attempt_id}});
    auto& result = finish(*session);
    EXPECT_TRUE(result) << testing::error_text(result);
    // Waits for the iPad to report its own side as complete before the link is released.
    expect_line("paired new");
    // Throws away what is left, such as the confirmation event, so that later checks see events of
    // the next session alone.
    while (events.receiver.try_recv()) {
    }
    auto stored = trust->peer(ipad_id);
    EXPECT_TRUE(stored && *stored);
    return stored && *stored ? **stored : protocol::StoredPeer{};
  }
};

TEST_F(PairingWithSimulatedIpad, BothSidesShowTheSameCodeAndConfirmingStoresThePeer) {
  auto session = start(std::nullopt);
  EXPECT_EQ(expect_line("pairing-request"), "pairing-request new fallback=0 name=STUDIO-PC");
  // The prefix includes its trailing space, so cutting its 13 characters leaves the bare code to
  // compare with the prompt.
  const std::string ipad_code = expect_line("pairing-code ").substr(std::string_view("pairing-code ").size());
  auto shown = prompt();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->code, ipad_code);
  EXPECT_EQ(shown->name, "Simulated iPad");
  EXPECT_EQ(shown->seconds_to_confirm, 120u);

  // A confirmation for an older attempt is ignored: the iPad hears nothing more.
  actions.send(Action{Action::Confirm{std::string(32, '0')}});
  actions.send(Action{Action::Confirm{shown->attempt_id}});
  // A single confirmation event is expected, carrying the id from the prompt and not the row of
  // zeros sent first.
  auto confirmed = next_event();
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(*confirmed, TransportEvent{TransportEvent::PairingConfirmed{shown->attempt_id}});
  auto& result = finish(*session);
  ASSERT_TRUE(result) << testing::error_text(result);
  EXPECT_TRUE(expect_line("write control with-response 0a").starts_with("write control with-response 0a"));
  expect_line("paired new");

  auto peers = trust->peers();
  ASSERT_TRUE(peers);
  ASSERT_EQ(peers->size(), 1u);
  EXPECT_EQ((*peers)[0].peer_id, ipad_id);
  EXPECT_EQ((*peers)[0].name, "Simulated iPad");
  EXPECT_EQ((*peers)[0].endpoint, std::string(testing::link_identity));
  EXPECT_EQ((*peers)[0].wake, protocol::Wake{});
  // The whole pairing costs one write to the store.
  EXPECT_EQ(trust->writes, 1);

  // The sealed channel works both ways: what the iPad seals arrives and opens, and what the receiver seals the
  // iPad opens.
  command("secure event 1 0102");
  // Authentication has finished, so the test can now read this channel itself.
  auto sealed = spawn(io, session->input.second.recv());
  ASSERT_TRUE(run_until(io, [&] { return sealed->has_value(); }));
  ASSERT_TRUE(**sealed);
  // The leading 12 is the Secure kind and is sent in the clear. The sealed frame starts after it,
  // hence the subspan(1) below; the real kind, Hello, appears once that is opened.
  ASSERT_EQ((***sealed)[0], 12);
  auto opened =
      protocol::open_secure_frame(result->channel.incoming, std::span<const std::uint8_t>(***sealed).subspan(1));
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, (protocol::InnerMessage{protocol::ControlKind::Hello, {1, 2}}));
  // Two kinds are in play: 4 is sealed inside and the simulator reads it back as Ping, while the
  // 12 given to write_control_frame marks the outer frame as Secure. The bytes {7, 7} return as
  // 0707.
  auto ping = protocol::seal_secure_frame(result->channel.outgoing, 4, std::vector<std::uint8_t>{7, 7});
  ASSERT_TRUE(ping);
  auto written = spawn(io, write_control_frame(*session->link->control.characteristic, 12, *ping,
                                               platform::GattWriteOption::without_response, retire.second, *time));
  ASSERT_TRUE(run_until(io, [&] { return written->has_value(); }));
  EXPECT_EQ(expect_line("secure-write"), "secure-write Ping 0707");
}

TEST_F(PairingWithSimulatedIpad, SavedTrustResumesWithoutACodeAndWritesNothing) {
  const auto stored = pair();
  // Clears the write made by pair(), so the count below belongs to the resumed session.
  trust->writes = 0;
  command("drop");
  auto session = start(stored);
  EXPECT_EQ(expect_line("pairing-request"), "pairing-request resume fallback=0 name=STUDIO-PC");
  auto& result = finish(*session);
  ASSERT_TRUE(result) << testing::error_text(result);
  expect_line("paired resumed");
  EXPECT_EQ(result->channel.peer_id, ipad_id);
  EXPECT_FALSE(events.receiver.try_recv()); // no prompt, no code
  EXPECT_EQ(trust->writes, 0);
  // Compares the entire list, so an added peer or a changed field would fail as well as a missing
  // one.
  EXPECT_EQ(trust->peers(), std::vector<protocol::StoredPeer>{stored});
}

TEST_F(PairingWithSimulatedIpad, AnotherIdentityUnderTheSavedTrustIsRefused) {
  const auto stored = pair();
  trust->writes = 0;
  command("drop");
  // Comes after pairing and before the new session, so the saved peer still has the old id while
  // the iPad answers with another one.
  command("pairing identity " + std::string(32, 'e'));
  auto session = start(stored);
  auto& result = finish(*session);
  // The session ends with this error rather than turning to a new pairing by code, and the old
  // trust stays as it was.
  EXPECT_EQ(testing::error_text(result), "trusted iPad identity changed; forget it and pair again");
  EXPECT_EQ(trust->writes, 0);
  EXPECT_EQ(trust->peers(), std::vector<protocol::StoredPeer>{stored});
}

TEST_F(PairingWithSimulatedIpad, AManualSessionWhoseSavedTrustTheIPadRefusesPairsAgainByCode) {
  const auto stored = pair();
  command("drop");
  command("pairing forget"); // the app forgot this PC
  // Set before start(), which passes the request on. It shows as fallback=1 in the resume request,
  // where the resumed session in the earlier test has 0.
  request.manual = true;
  auto session = start(stored);
  EXPECT_EQ(expect_line("pairing-request"), "pairing-request resume fallback=1 name=STUDIO-PC");
  expect_line("pairing refused the saved trust");
  // The second request belongs to the same session: start() was called once, and after the refusal
  // the session itself goes on to ask for a code. This request has no fallback left to offer.
  EXPECT_EQ(expect_line("pairing-request"), "pairing-request new fallback=0 name=STUDIO-PC");
  auto shown = prompt();
  ASSERT_TRUE(shown);
  actions.send(Action{Action::Confirm{shown->attempt_id}});
  auto& result = finish(*session);
  ASSERT_TRUE(result) << testing::error_text(result);
  auto repaired = trust->peer(ipad_id);
  ASSERT_TRUE(repaired && *repaired);
  // A different secret shows that the entry was replaced by the new pairing and not merely kept.
  EXPECT_NE((*repaired)->secret, stored.secret);
  EXPECT_EQ((*repaired)->endpoint, std::string(testing::link_identity));
}

TEST_F(PairingWithSimulatedIpad, CancellingTheAttemptTellsTheIPad) {
  auto session = start(std::nullopt);
  auto shown = prompt();
  ASSERT_TRUE(shown);
  actions.send(Action{Action::Cancel{shown->attempt_id}});
  auto& result = finish(*session);
  EXPECT_EQ(testing::error_text(result), "Bluetooth pairing was cancelled");
  // The event waited in its channel while the session finished, so it can be read after the
  // result.
  EXPECT_EQ(next_event(), std::optional(TransportEvent{TransportEvent::PairingEnded{}}));
  EXPECT_EQ(expect_line("write control with-response 06"), "write control with-response 06");
  expect_line("pairing revoked by the receiver");
  // Cancelling before a confirmation leaves nothing in the store.
  EXPECT_TRUE(trust->peers()->empty());
}

TEST_F(PairingWithSimulatedIpad, NoAnswerForTwoMinutesExpiresTheAttempt) {
  auto session = start(std::nullopt);
  ASSERT_TRUE(prompt());
  // Virtual time stands still until advance_to is called, so this is also the time at which the
  // prompt was sent.
  const SteadyTime shown_at = time->now();
  // The session arms its deadline once the prompt is out.
  ASSERT_TRUE(run_until(io, [&] { return time->next_deadline() == std::optional(shown_at + 120s); }));
  // One nanosecond short of the limit, run_ready gives the session the chance to expire too early,
  // and it must still have no result. At exactly 120s it expires.
  time->advance_to(shown_at + 120s - 1ns);
  testing::run_ready(io);
  EXPECT_FALSE(*session->result);
  time->advance_to(shown_at + 120s);
  auto& result = finish(*session);
  EXPECT_EQ(testing::error_text(result), "Bluetooth pairing confirmation expired");
  EXPECT_TRUE(trust->peers()->empty());
}

// A session of link set-up and authentication only: enough to pair through the transport and its worker.
class AuthenticatingSession final : public GattSession {
public:
  explicit AuthenticatingSession(std::shared_ptr<protocol::TrustStore> trust) : trust_(std::move(trust)) {}

  // Opens the link, looks up saved trust, authenticates, and releases the link. Each way out puts
  // one text in `outcomes`, either "authenticated" or the error message, so the test can learn how
  // the session ended without access to its result.
  asio::awaitable<TransportResult<void>> run(GattSessionRequest request, WorkerContext& context) override {
    // Named, not braced inside the co_await: g++ 12 destroys such an aggregate twice.
    auto control = channels::unbounded<ControlInput>();
    auto input = channels::bounded<std::vector<std::uint8_t>>(event_input_capacity);
    const GattLinkTarget target{request.address, request.address_type};
    GattLinkSenders senders{control.first, input.first};
    auto link = co_await open_gatt_link(*context.radio, target, context.retire, *context.time, std::move(senders));
    if (!link) {
      outcomes.put(link.error().message());
      co_return std::unexpected(link.error());
    }
    std::optional<protocol::StoredPeer> saved;
    // A failed lookup counts as no saved trust, so the session then pairs by code.
    if (request.peer_id)
      saved = trust_->peer(*request.peer_id).value_or(std::nullopt);
    SessionAuthenticationInput given{*link, {input.second, control.second}, request, context, trust_, saved};
    auto session = co_await authenticator_.authenticate(std::move(given));
    // Done before the outcome is posted and on success and failure alike, so a test that has seen
    // the outcome knows the link was released.
    release_gatt_link(*link);
    outcomes.put(session ? "authenticated" : session.error().message());
    if (!session)
      co_return std::unexpected(session.error());
    co_return TransportResult<void>{};
  }

  testing::Mailbox<std::string> outcomes;

private:
  std::shared_ptr<protocol::TrustStore> trust_;
  BluetoothSessionAuthenticator authenticator_;
};

TEST(PairingThroughTheTransport, AConfirmationForTheShownAttemptReachesTheSessionAndPairsTheIPad) {
  // Ends in the same address that the fixture above writes as 0xA1B2C3D4E5F6. The transport
  // selects the device by this key, and the key is stored as the peer's endpoint at the end.
  constexpr std::string_view stable_key = "ble-id:bluetoothle#bluetoothle00:00:00:00:00:00-a1:b2:c3:d4:e5:f6";
  const protocol::PeerId ipad_id{0x5E, 0x11, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  tessaline::testing::ScratchFolder scratch;
  auto peripheral = tessaline::testing::start_listening_program(
      "ipad-sim",
      {"--ble", "--listen", "unix:" + (scratch.path() / "radio.sock").string(), "--device-id", base64_encode(ipad_id)});
  tessaline::testing::ScopedEnvironment radio_path{"TESSALINE_BLE_SIM", peripheral.unix_path};
  asio::io_context io;
  auto trust = std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{7, 7, 7, 7});
  auto session = std::make_shared<AuthenticatingSession>(trust);
  // The radio is opened here, after the environment variable has been set. The worker shares the
  // trust store and the session with the test, which inspects both afterwards.
  BluetoothTransport transport{platform::open_bluetooth_radio(), bluetooth_worker({trust, session})};
  transport::EventChannel events = transport::make_event_channel();
  // Connected before start(), so the events of starting up reach the test too.
  transport.set_event_sink(events.sink);

  // Nobody is pairing yet: a confirmation has nowhere to go.
  EXPECT_EQ(transport.confirm_pairing(std::string(32, '0')).error().message(), "no Bluetooth pairing is in progress");
  auto started = spawn(io, transport.start());
  ASSERT_TRUE(run_until(io, [&] { return started->has_value(); }));
  ASSERT_TRUE(**started);
  ASSERT_TRUE(transport.select_device(std::string(stable_key)));

  const auto next = [&]() -> std::optional<TransportEvent> {
    auto event = spawn(io, events.receiver.recv());
    if (!run_until(io, [&] { return event->has_value(); }))
      return std::nullopt;
    return **event;
  };
  std::optional<TransportEvent::PairingPrompt> shown;
  // Other events may come before the prompt and are passed over; the limit of 200 keeps a stream
  // without a prompt from looping forever.
  for (int seen = 0; seen < 200 && !shown; ++seen) {
    auto event = next();
    ASSERT_TRUE(event);
    if (auto* prompt = std::get_if<TransportEvent::PairingPrompt>(&event->variant))
      shown = *prompt;
  }
  ASSERT_TRUE(shown);
  // An older attempt's confirmation reaches the session, which ignores it; the one shown pairs.
  ASSERT_TRUE(transport.confirm_pairing(std::string(32, '0')));
  // Both calls succeed, though the first id is wrong: while a pairing is in progress the transport
  // passes a confirmation on, and matching the id is left to the session.
  ASSERT_TRUE(transport.confirm_pairing(shown->attempt_id));
  std::optional<TransportEvent> confirmed;
  for (int seen = 0; seen < 200 && !confirmed; ++seen) {
    auto event = next();
    ASSERT_TRUE(event);
    if (std::holds_alternative<TransportEvent::PairingConfirmed>(event->variant))
      confirmed = event;
  }
  EXPECT_EQ(confirmed, std::optional(TransportEvent{TransportEvent::PairingConfirmed{shown->attempt_id}}));
  EXPECT_EQ(session->outcomes.take(), std::optional<std::string>("authenticated"));
  auto stored = trust->peer(ipad_id);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->name, "Simulated iPad");
  EXPECT_EQ((*stored)->endpoint, std::string(stable_key));

  auto stopped = spawn(io, transport.stop());
  // stop() yields no value, so the spawned result is a plain flag here and not an optional. The
  // transport is stopped before the simulator's input is closed, so it winds down with its peer
  // still running.
  ASSERT_TRUE(run_until(io, [&] { return *stopped; }));
  peripheral.process.close_stdin();
  (void)peripheral.process.wait(10s);
}

} // namespace
} // namespace tessaline::ble
