#pragma once

// One Wi-Fi session task against the in-process iPad on loopback, in virtual time: the test plays the manager
// (commands) and the relay (it reads the session's event channel).

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "app/core/wifi_session_messages.hpp"
#include "app/records/connection_state.hpp"
#include "tests/app/wifi/wifi_test_support.hpp"
#include "tests/wireless/in_process_ipad.hpp"
#include "transport/protocol/hello_message.hpp"
#include "transport/protocol/memory_trust_store.hpp"
#include "wireless/wifi_session_task.hpp"

namespace tessaline::wifi::testing {

using core::SessionEvent;
using wireless::DatagramKind;
using wireless::SessionCommand;
using wireless::WifiStartMode;
using wireless::test::InProcessIpad;
using wireless::test::IpadBehaviour;

// A 24-byte pen record of `type`, at x = 0.25.
inline wireless::Bytes pen_record(protocol::EventType type, std::uint32_t tick = 1) {
  wireless::Bytes out(24, 0);
  out[0] = protocol::pen_event_magic;
  out[1] = static_cast<std::uint8_t>(type);
  out[6] = 0x80;
  out[7] = 0x3E;
  out[20] = static_cast<std::uint8_t>(tick);
  return out;
}

// The kind byte, then the body: one link message's payload.
inline wireless::Bytes message_payload(protocol::ControlKind kind, wireless::ByteView body) {
  wireless::Bytes payload(body.size() + 1);
  payload[0] = static_cast<std::uint8_t>(kind);
  std::ranges::copy(body, payload.begin() + 1);
  return payload;
}

inline wireless::Bytes events_payload(protocol::EventType type, std::uint32_t tick = 1) {
  return message_payload(protocol::ControlKind::Events, pen_record(type, tick));
}

inline wireless::Bytes tablet_hello_payload(std::uint16_t version = 2, protocol::Side side = protocol::Side::Ipad,
                                            std::uint16_t width = 1024, std::uint16_t height = 768) {
  protocol::HelloMessage hello;
  hello.version = version;
  hello.side = side;
  hello.width = width;
  hello.height = height;
  hello.pencil_type = protocol::PencilType::Pencil2;
  return message_payload(protocol::ControlKind::Hello, protocol::encode_hello(hello));
}

inline bool is_state(const SessionEvent& event, records::ConnectionState::Kind kind) {
  const auto* state = std::get_if<SessionEvent::State>(&event.variant);
  return state != nullptr && state->state.kind == kind;
}

struct SessionFixture : ::testing::Test {
  asio::io_context io;
  ManualClock clock;
  VirtualTime time{io, clock};
  wireless::test::Handshake receiver;
  std::shared_ptr<protocol::MemoryTrustStore> trust = std::make_shared<protocol::MemoryTrustStore>(pc_local_id());
  std::shared_ptr<wireless::TrustCommitLock> lock = std::make_shared<wireless::TrustCommitLock>();
  std::optional<channels::Sender<SessionCommand>> commands;
  std::optional<channels::Receiver<SessionEvent>> events;
  std::vector<SessionEvent> seen; // every event taken so far, in order
  bool ended = false;

  ~SessionFixture() override {
    // End what the test started: a session still running sees its command channel close.
    commands.reset();
    if (!events)
      return;
    if (!ended)
      (void)time.run_until([&] {
        drain();
        return ended;
      });
    events.reset();
    time.settle();
  }

  discovery::DiscoveredService service_for(const InProcessIpad& ipad) const {
    discovery::DiscoveredService service;
    service.endpoints.push_back(ipad.endpoint());
    service.service_type = wireless::test::handshake_context;
    service.id = wireless::test::ipad_id;
    return service;
  }
  // The same service with the presence its advertisement announces.
  discovery::DiscoveredService service_for(const InProcessIpad& ipad, std::uint32_t wake, bool busy = false) const {
    auto service = service_for(ipad);
    discovery::Presence presence;
    presence.wake = wake;
    presence.busy = busy;
    service.presence = presence;
    return service;
  }

  void start(discovery::DiscoveredService service, WifiStartMode mode = WifiStartMode::ForEndpoint,
             std::size_t event_capacity = session_event_capacity) {
    auto [command_tx, command_rx] = channels::unbounded<SessionCommand>();
    auto [event_tx, event_rx] = channels::bounded<SessionEvent>(event_capacity);
    commands.emplace(std::move(command_tx));
    events.emplace(std::move(event_rx));
    WifiSessionInputs inputs{
        std::move(service), receiver.identity, trust, std::move(event_tx), std::move(command_rx), lock, mode};
    asio::co_spawn(io, run_wifi_session(std::move(inputs), clock, receiver.random), [this](std::exception_ptr error) {
      ended = true;
      if (error)
        std::rethrow_exception(error);
    });
  }

  void drain() {
    while (auto event = events->try_recv())
      seen.push_back(std::move(*event));
  }

  // Runs until `done` holds, taking events as they come.
  void run_until(const std::function<bool()>& done) {
    auto ran = time.run_until([&] {
      drain();
      return done();
    });
    ASSERT_TRUE(ran) << ran.error().message;
  }

  // Runs what is ready, the clock standing still, until `done` holds or nothing is left to run. For waits under
  // the forget notice's time limit, which only the test's own answer lets finish.
  void settle_until(const std::function<bool()>& done) {
    drain();
    while (!done() && time.settle() > 0)
      drain();
    ASSERT_TRUE(done()) << "nothing left to run";
  }

  bool saw(const std::function<bool(const SessionEvent&)>& match) const { return std::ranges::any_of(seen, match); }
  bool saw_state(records::ConnectionState::Kind kind) const {
    return saw([kind](const SessionEvent& event) { return is_state(event, kind); });
  }
  template <typename V> const V* first_of() const {
    for (const auto& event : seen)
      if (const auto* value = std::get_if<V>(&event.variant))
        return value;
    return nullptr;
  }
  std::size_t count_input() const {
    return static_cast<std::size_t>(std::ranges::count_if(
        seen, [](const SessionEvent& event) { return std::holds_alternative<SessionEvent::Input>(event.variant); }));
  }

  void command(SessionCommand::UpdateService value) { (void)commands->try_send(SessionCommand{std::move(value)}); }
  template <typename C> void command(C value) { (void)commands->try_send(SessionCommand{std::move(value)}); }

  // The iPad's trust as a paired PC keeps it: its key pinned, the shared secret.
  void store_trusted_peer(protocol::Wake wake = {}) {
    protocol::StoredPeer peer;
    peer.peer_id = wireless::test::ipad_id;
    peer.name = "Studio iPad";
    peer.secret = wireless::test::stored_secret;
    peer.signing_key = receiver.ipad.signing_key();
    peer.endpoint = "ble-id:studio";
    peer.wake = wake;
    ASSERT_TRUE(trust->save_peer(peer));
  }

  bool ipad_got(const InProcessIpad& ipad, const wireless::Bytes& payload) const {
    return std::ranges::any_of(ipad.delivered, [&](const auto& message) { return message.payload == payload; });
  }

  // Starts a session with the trusted iPad and runs until it is Connected.
  // Starts a session with `ipad` and runs until the receiver's first datagram reached it or the session ended.
  void start_until_delivered(InProcessIpad& ipad, WifiStartMode mode = WifiStartMode::ForEndpoint) {
    start(service_for(ipad), mode);
    run_until([&] { return !ipad.delivered.empty() || ended; });
  }

  // Forgets what the previous session reported, so the next case of a loop starts clean.
  void next_case() {
    seen.clear();
    ended = false;
  }

  void connect_trusted(InProcessIpad& ipad, WifiStartMode mode = WifiStartMode::ForEndpoint) {
    start_until_delivered(ipad, mode);
    ipad.send_link(DatagramKind::Control, tablet_hello_payload());
    run_until([&] { return saw_state(records::ConnectionState::Kind::Connected) || ended; });
    ASSERT_FALSE(ended);
  }
};

} // namespace tessaline::wifi::testing
