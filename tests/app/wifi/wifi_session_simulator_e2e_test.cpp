// The Wi-Fi session task, started through the spawner as the manager starts it, against the simulated iPad as a
// real process on loopback. Real processes keep real time: every wait is for an event, bounded generously.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "app/wifi/wifi_session_spawner.hpp"
#include "support/base64.hpp"
#include "support/hex.hpp"
#include "tests/app/wifi/wifi_test_support.hpp"
#include "tests/support/listening_program.hpp"
#include "tests/wireless/handshake_test_support.hpp"
#include "transport/protocol/memory_trust_store.hpp"
#include "wireless/wifi_session_task.hpp"

namespace tessaline::wifi::testing {
namespace {

using namespace std::chrono_literals;
using core::SessionEvent;
using wireless::SessionCommand;
using Program = ::tessaline::testing::ListeningProgram;

// Each wait gets this much real time, measured from its own start, so a test with many waits may
// run far longer than twenty seconds in total. A passing run returns as soon as the event arrives.
constexpr auto event_limit = 20s;

// The session runs on this thread, inside `io`, so it makes progress only while a helper or the
// destructor runs the context. `io` is declared first and therefore destroyed last, after the
// channels and the trust store. The trust store belongs to the fixture and not to a session, which
// lets a second session in the same test find what the first one stored.
struct SimulatorSession : ::testing::Test {
  asio::io_context io;
  wireless::test::Handshake receiver;
  std::shared_ptr<protocol::MemoryTrustStore> trust = std::make_shared<protocol::MemoryTrustStore>(pc_local_id());
  std::optional<Program> simulator;
  std::optional<channels::Sender<core::CoordinatorEvent>> coordinator_tx;
  std::optional<channels::Receiver<core::CoordinatorEvent>> coordinator_rx;
  std::optional<channels::Sender<SessionCommand>> commands;
  // Raised just before each start, so the first session is number 1. next_event compares every
  // event with it, which exposes a leftover event of an earlier session.
  std::uint64_t generation = 0;

  SimulatorSession() {
    auto [tx, rx] = channels::bounded<core::CoordinatorEvent>(64);
    coordinator_tx.emplace(std::move(tx));
    coordinator_rx.emplace(std::move(rx));
    simulator = ::tessaline::testing::start_listening_program(
        "ipad-sim", {"--wifi", "--device-id", base64_encode(wireless::test::ipad_id)});
  }

  ~SimulatorSession() override {
    // The order matters: dropping the sender lets the session wind down, running the context
    // carries that out, and the simulator is told to stop afterwards. run_for returns early once
    // no work is left, so two seconds is the upper bound.
    commands.reset(); // the session ends with its command channel
    io.restart();
    io.run_for(2s);
    simulator->process.close_stdin();
    (void)simulator->process.wait(10s);
  }

  void start_session() {
    discovery::DiscoveredService service;
    service.endpoints.push_back(
        {discovery::SocketAddress::v4(discovery::IpAddress::v4(127, 0, 0, 1), simulator->udp_address().port()),
         std::nullopt});
    service.service_type = wireless::test::handshake_context;
    // The same id went to the simulator on its command line in base64. The session is told to
    // expect this peer, so the two must stay equal.
    service.id = wireless::test::ipad_id;
    auto [command_tx, command_rx] = channels::unbounded<SessionCommand>();
    // emplace destroys the previous sender, so a second start also closes the old session's
    // command channel. End the old session first if its last events matter to the test.
    commands.emplace(std::move(command_tx));
    auto trust_commit = std::make_shared<wireless::TrustCommitLock>();
    auto spawn = make_wifi_session_spawner(io.get_executor(), *coordinator_tx);
    spawn(wireless::WifiSessionStart{std::move(service), receiver.identity, trust, std::move(command_rx), trust_commit,
                                     wireless::WifiStartMode::ForEndpoint, ++generation});
  }

  // The next event the relay hands to the coordinator.
  SessionEvent next_event() {
    const auto give_up = system_clock().steady_now() + event_limit;
    // A context that ran out of work stays stopped, and run_one_for would then return at once
    // without running a handler.
    io.restart();
    while (system_clock().steady_now() < give_up) {
      // The queue is read before the context runs, so events that piled up during await_line come
      // out first and in order. With the queue empty, one handler runs, or 100 ms pass, before the
      // next look.
      if (auto event = coordinator_rx->try_recv()) {
        EXPECT_EQ(event->session, std::optional<std::uint64_t>(generation));
        EXPECT_EQ(event->origin, records::TransportKind::Wifi);
        return event->event;
      }
      io.run_one_for(100ms);
    }
    throw std::runtime_error("no session event within the limit");
  }

  // The next event that is not a Pong.
  SessionEvent next_reported() {
    for (;;) {
      auto event = next_event();
      if (!std::holds_alternative<SessionEvent::Pong>(event.variant))
        return event;
    }
  }

  // The simulator's next report line starting with `prefix`; the session runs meanwhile.
  std::string await_line(std::string_view prefix) {
    // Lines with another prefix are read and thrown away, so calls must follow the order in which
    // the simulator prints. The loop alternates 20 ms of session work with up to 20 ms of reading,
    // because reading blocks the thread that the session needs.
    const auto give_up = system_clock().steady_now() + event_limit;
    while (system_clock().steady_now() < give_up) {
      io.restart();
      io.run_for(20ms);
      auto line = simulator->process.read_stdout_line(20ms);
      // Two optionals are nested here: an empty outer one means no line came within the 20 ms, an
      // empty inner one means the output has ended.
      if (!line)
        continue; // nothing yet
      if (!*line)
        throw std::runtime_error("the simulator ended before '" + std::string(prefix) + "'");
      if ((*line)->starts_with(prefix))
        return **line;
    }
    throw std::runtime_error("no '" + std::string(prefix) + "' from the simulator within the limit");
  }
};

records::ConnectionState state_of(const SessionEvent& event) {
  const auto* state = std::get_if<SessionEvent::State>(&event.variant);
  if (state == nullptr)
    throw std::runtime_error("expected a state event");
  return state->state;
}

TEST_F(SimulatorSession, PairsWithTheCodeDeliversTheStrokeAndResumesWithoutACode) {
  start_session();
  EXPECT_EQ(state_of(next_reported()), records::ConnectionState::handshaking());
  EXPECT_EQ(state_of(next_reported()), records::ConnectionState::pairing("iPad"));
  // Kept in a named variable because `prompt` points into it and is still used after the answer
  // has been sent.
  const auto prompt_event = next_reported();
  const auto* prompt = std::get_if<SessionEvent::PairingPrompt>(&prompt_event.variant);
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(await_line("pairing code "), "pairing code " + prompt->code);

  wireless::WifiAttemptId attempt{};
  // The prompt carries the attempt id as hex text while the answer wants raw bytes. The answer has
  // to name this very attempt to count for it.
  const auto attempt_bytes = hex_decode(prompt->attempt_id).value();
  std::ranges::copy(attempt_bytes, attempt.begin());
  ASSERT_EQ(commands->try_send(SessionCommand{SessionCommand::PairingAnswer{attempt, true}}), channels::TrySend::Sent);
  const auto confirmed = next_reported();
  ASSERT_TRUE(std::holds_alternative<SessionEvent::PairingConfirmed>(confirmed.variant));
  EXPECT_EQ(std::get<SessionEvent::PairingConfirmed>(confirmed.variant).attempt_id, prompt->attempt_id);

  // The simulator answers our exact Hello with its own, its DeviceInfo and a stroke.
  EXPECT_EQ(await_line("received Control "), "received Control "
                                             "01"
                                             "54534c4e"
                                             "0200"
                                             "02"
                                             "00"
                                             "00000000"
                                             "0303"
                                             "0000");
  const auto hello = next_reported();
  ASSERT_TRUE(std::holds_alternative<SessionEvent::Hello>(hello.variant));
  EXPECT_EQ(state_of(next_reported()), records::ConnectionState::connected("iPad"));
  const auto info = next_reported();
  ASSERT_TRUE(std::holds_alternative<SessionEvent::DeviceInfo>(info.variant));
  EXPECT_EQ(std::get<SessionEvent::DeviceInfo>(info.variant).info.model_identifier, "iPad8,11");
  std::vector<protocol::EventType> edges;
  // The empty check must come first, since back() on an empty vector is undefined. Moves are
  // skipped because their number is not under test; the loop stops at the HoverExit that finishes
  // the stroke.
  while (edges.empty() || edges.back() != protocol::EventType::HoverExit) {
    const auto input = next_reported();
    ASSERT_TRUE(std::holds_alternative<SessionEvent::Input>(input.variant));
    const auto type = std::get<SessionEvent::Input>(input.variant).event.event_type;
    if (type != protocol::EventType::Move)
      edges.push_back(type);
  }
  using protocol::EventType;
  EXPECT_EQ(edges, (std::vector<EventType>{EventType::HoverEnter, EventType::TipDown, EventType::TipUp,
                                           EventType::HoverExit}));
  ASSERT_TRUE(trust->peer(wireless::test::ipad_id).value());

  // An orderly close: the simulator sees the Close, the coordinator hears the connection is gone.
  ASSERT_EQ(commands->try_send(SessionCommand{SessionCommand::CloseSession{}}), channels::TrySend::Sent);
  await_line("received Close");
  EXPECT_EQ(state_of(next_reported()), records::ConnectionState::disconnected());

  // The second session shares the trust store, so it must go from Handshaking to Hello with no
  // Pairing state or prompt between them. Its events wait in the coordinator channel while
  // await_line looks for the simulator's report.
  start_session();
  EXPECT_EQ(state_of(next_reported()), records::ConnectionState::handshaking());
  EXPECT_TRUE(await_line("finished ").ends_with(" trusted"));
  EXPECT_TRUE(std::holds_alternative<SessionEvent::Hello>(next_reported().variant));
  EXPECT_EQ(state_of(next_reported()), records::ConnectionState::connected("iPad"));
}

} // namespace
} // namespace tessaline::wifi::testing
