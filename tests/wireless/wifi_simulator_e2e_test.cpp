// The receiver's Wi-Fi link against the simulated iPad as a real process on loopback: the simulator's iPad side is
// written from docs/protocol.md, so these runs check the link against the published protocol. Real processes keep
// real time: every wait is for an event, bounded generously, never a fixed pause.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "support/base64.hpp"
#include "support/hex.hpp"
#include "tests/support/listening_program.hpp"
#include "tests/support/network_namespace.hpp"
#include "tests/support/result_assertion.hpp"
#include "tests/support/udp_proxy.hpp"
#include "tests/wireless/handshake_test_support.hpp"
#include "transport/protocol/pen_event.hpp"
#include "wireless/link_connect.hpp"
#include "wireless/wireless_link.hpp"

namespace tessaline::wireless {
namespace {

using namespace std::chrono_literals;
using Program = ::tessaline::testing::ListeningProgram;
using tessaline::testing::succeeded;

// Generous: a loaded machine may be slow to schedule the simulator, but nothing waits this long on purpose.
constexpr auto line_limit = 20s;

// The receiver's application Hello on Wi-Fi, after its kind byte.
const Bytes receiver_hello = {0x01, 0x54, 0x53, 0x4C, 0x4E, 0x02, 0x00, 0x02, 0x00,
                              0x00, 0x00, 0x00, 0x00, 0x03, 0x03, 0x00, 0x00};

constexpr std::uint8_t events_kind = 2;
constexpr std::uint8_t revoke_kind = 6;

struct SimulatorFixture : ::testing::Test {
  asio::io_context io;
  test::Handshake receiver;
  std::optional<Program> simulator;

  ~SimulatorFixture() override { stop(); }

  // The end of its stdin stops the simulator.
  void stop() {
    if (simulator) {
      simulator->process.close_stdin();
      (void)simulator->process.wait(10s);
      simulator.reset();
    }
  }

  void start(std::vector<std::string> flags = {}, std::vector<std::string> launcher = {}) {
    std::vector<std::string> arguments{"--wifi", "--device-id", base64_encode(test::ipad_id)};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    simulator = ::tessaline::testing::start_listening_program("ipad-sim", arguments, std::move(launcher));
  }

  // Reads the simulator's report lines until one starts with `prefix`; gives that line.
  std::string await_line(std::string_view prefix) {
    for (;;) {
      auto line = simulator->process.read_stdout_line(line_limit);
      if (!line)
        throw std::runtime_error("waiting for '" + std::string(prefix) + "': " + line.error().message);
      if (!*line)
        throw std::runtime_error("the simulator ended before '" + std::string(prefix) + "'");
      if ((*line)->starts_with(prefix))
        return **line;
    }
  }

  void tell(std::string_view command) {
    ASSERT_TRUE(simulator->process.write_stdin(std::string(command) + "\n"));
    EXPECT_EQ(await_line("ok ").substr(3), command);
  }

  template <typename T> T run(asio::awaitable<T> operation) {
    std::optional<T> outcome;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { outcome.emplace(co_await std::move(operation)); }, asio::detached);
    // Other work may stay on the context (a proxy's relays), so it runs until this operation has ended.
    io.restart();
    const Instant give_up = system_clock().steady_now() + 60s;
    while (!outcome && system_clock().steady_now() < give_up)
      io.run_one_for(1s);
    if (!outcome)
      throw std::runtime_error("the operation did not end within a minute");
    return std::move(*outcome);
  }

  // The simulator's loopback port, as the only candidate.
  discovery::ServiceEndpoint loopback_candidate() const {
    return {discovery::SocketAddress::v4(discovery::IpAddress::v4(127, 0, 0, 1), simulator->udp_address().port()),
            std::nullopt};
  }

  WirelessResult<PendingPairing> connect(std::optional<TrustRecord> trust = std::nullopt) {
    return connect_to(loopback_candidate(), std::move(trust));
  }

  WirelessResult<PendingPairing> connect_to(const discovery::ServiceEndpoint& candidate,
                                            std::optional<TrustRecord> trust = std::nullopt) {
    const std::vector<discovery::ServiceEndpoint> candidates{candidate};
    ConnectRequest request{receiver.identity, candidates, crypto::as_bytes(test::handshake_context),
                           test::ipad_id,     trust,      false};
    return run(connect_link(request));
  }

  // Pairs as the user would: the code the receiver shows must be the one the simulator shows.
  WirelessLink paired_link() { return paired_link_at(loopback_candidate()); }

  WirelessLink paired_link_at(const discovery::ServiceEndpoint& candidate) {
    auto pending = connect_to(candidate);
    if (!pending)
      throw std::runtime_error("connect: " + pending.error().text());
    EXPECT_EQ(await_line("pairing code "), "pairing code " + pending->keys.pairing_code);
    const auto prompt = pairing_prompt(*pending);
    EXPECT_TRUE(prompt && confirm_pairing(*pending, prompt->attempt_id));
    const auto finished = run(await_pairing_finish(*pending));
    if (!finished)
      throw std::runtime_error("pairing: " + finished.error().text());
    await_line("finished ");
    return into_link(std::move(*pending)).value();
  }

  // The next message the link hands out, past its Pongs.
  LinkMessage next_message(WirelessLink& link) {
    for (;;) {
      auto event = run(recv_event(link));
      if (!event)
        throw std::runtime_error("link: " + event.error().text());
      if (auto* message = std::get_if<LinkMessage>(&*event))
        return std::move(*message);
      if (std::holds_alternative<LinkClosed>(*event))
        throw std::runtime_error("the link closed");
    }
  }
};

std::chrono::milliseconds since(Instant start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(system_clock().steady_now() - start);
}

TEST_F(SimulatorFixture, PairsWithTheCodeTheSimulatorShowsAndServesTheLink) {
  start();
  WirelessLink link = paired_link();

  // The first recv_event pings at once; the simulator's Pong comes back over loopback.
  const auto pong = run(recv_event(link));
  ASSERT_TRUE(pong) << pong.error().text();
  ASSERT_TRUE(std::holds_alternative<LinkPong>(*pong));
  EXPECT_GE(std::get<LinkPong>(*pong).round_trip, 0ns);
  EXPECT_LT(std::get<LinkPong>(*pong).round_trip, 1s);

  // The receiver's Hello makes the simulator send its own Hello, DeviceInfo and the stroke.
  ASSERT_TRUE(run(send_message(link, DatagramKind::Control, receiver_hello)));
  EXPECT_EQ(await_line("received Control "), "received Control " + hex_encode(receiver_hello));
  const LinkMessage hello = next_message(link);
  EXPECT_EQ(hello.kind, DatagramKind::Control);
  ASSERT_EQ(hello.payload.size(), 17u);
  EXPECT_EQ(hello.payload[0], 1);
  const LinkMessage info = next_message(link);
  EXPECT_EQ(info.kind, DatagramKind::Control);
  EXPECT_EQ(info.payload.at(0), 3);
  EXPECT_NE(std::string(info.payload.begin(), info.payload.end()).find("\"modelIdentifier\":\"iPad8,11\""),
            std::string::npos);

  // Events, one record each: tip and hover changes on the edge channel, moves on the fast channel.
  std::vector<std::uint8_t> edge_types;
  std::size_t fast_moves = 0;
  while (edge_types.empty() || edge_types.back() != static_cast<std::uint8_t>(protocol::EventType::HoverExit)) {
    const LinkMessage event = next_message(link);
    ASSERT_EQ(event.payload.size(), 25u);
    ASSERT_EQ(event.payload[0], events_kind);
    const std::uint8_t type = event.payload[2];
    if (event.kind == DatagramKind::Edge) {
      edge_types.push_back(type);
    } else {
      ASSERT_EQ(event.kind, DatagramKind::Fast);
      EXPECT_EQ(type, static_cast<std::uint8_t>(protocol::EventType::Move));
      ++fast_moves;
    }
  }
  using protocol::EventType;
  EXPECT_EQ(edge_types, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(EventType::HoverEnter),
                                                   static_cast<std::uint8_t>(EventType::TipDown),
                                                   static_cast<std::uint8_t>(EventType::TipUp),
                                                   static_cast<std::uint8_t>(EventType::HoverExit)}));
  EXPECT_GT(fast_moves, 0u);

  // An orderly end: the simulator acknowledges the Close.
  const Instant closing = system_clock().steady_now();
  ASSERT_TRUE(run(close_link(link)));
  WirelessResult<LinkEvent> end = LinkPong{};
  while (end && !std::holds_alternative<LinkClosed>(*end))
    end = run(recv_event(link));
  ASSERT_TRUE(end) << end.error().text();
  EXPECT_LT(since(closing), 300ms + 5s);
  await_line("received Close");
}

TEST_F(SimulatorFixture, BehindLossDuplicationAndReorderingTheReliableMessagesArriveOnceAndInOrder) {
  start();
  tessaline::test::UdpProxy proxy(io, simulator->udp_address(), {0.0, 0.0, 0.0, 11});
  WirelessLink link = paired_link_at(
      {discovery::SocketAddress::v4(discovery::IpAddress::v4(127, 0, 0, 1), proxy.endpoint().port()), std::nullopt});
  proxy.set_faults(0.2, 0.1, 0.2);
  ASSERT_TRUE(run(send_message(link, DatagramKind::Control, receiver_hello)));

  // Hello and DeviceInfo on Control, then the stroke's tip and hover changes on Edge: each once, in order. Moves on
  // Fast may be lost, and a late one is dropped rather than handed out after a newer edge.
  // Each reliable message as "Control KIND" or "Edge EVENT-TYPE".
  std::vector<std::string> reliable;
  while (reliable.empty() || reliable.back() != "Edge 5") { // HoverExit ends the stroke
    const LinkMessage message = next_message(link);
    if (message.kind == DatagramKind::Fast) {
      EXPECT_EQ(message.payload.at(2), static_cast<std::uint8_t>(protocol::EventType::Move));
      continue;
    }
    const bool edge = message.kind == DatagramKind::Edge;
    reliable.push_back(std::string(datagram_kind_name(message.kind)) + " " +
                       std::to_string(edge ? message.payload.at(2) : message.payload.at(0)));
  }
  // Hello and DeviceInfo, then HoverEnter, TipDown, TipUp and HoverExit.
  EXPECT_EQ(reliable, (std::vector<std::string>{"Control 1", "Control 3", "Edge 4", "Edge 1", "Edge 2", "Edge 5"}));
  EXPECT_GT(proxy.dropped() + proxy.duplicated() + proxy.reordered(), 0u);
}

TEST_F(SimulatorFixture, APairedReceiverReconnectsTrustedWithoutACode) {
  start();
  TrustRecord record;
  {
    WirelessLink first = paired_link();
    record = first.trust_record;
  }
  auto pending = connect(record);
  ASSERT_TRUE(pending) << pending.error().text();
  EXPECT_TRUE(pending->finished);
  EXPECT_FALSE(pairing_prompt(*pending));
  EXPECT_EQ(await_line("finished "),
            "finished 127.0.0.1:" + std::to_string(pending->socket.local_endpoint().port()) + " trusted");
}

TEST_F(SimulatorFixture, ACancellingSimulatorEndsThePairing) {
  start({"--fault", "cancel"});
  auto pending = connect();
  ASSERT_TRUE(pending) << pending.error().text();
  const auto finished = run(await_pairing_finish(*pending));
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().text(), "wireless pairing cancelled");
  await_line("cancel sent");
}

TEST_F(SimulatorFixture, AFaultySimulatorFailsTheConnectWithItsError) {
  struct Case {
    std::string fault;
    std::string error;
    std::chrono::milliseconds at_least, below;
  };
  const Case cases[] = {
      // Nothing comes back: the one candidate's whole 3 s budget.
      {"silent", "wireless peer timed out", 3s, 3s + 10s},
      // Refused on the first answer, not after the budget.
      {"wrong-signature", "invalid wireless handshake", 0ms, 3s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    start({"--fault", c.fault});
    const Instant begun = system_clock().steady_now();
    const auto pending = connect();
    ASSERT_FALSE(pending);
    EXPECT_EQ(pending.error().text(), c.error);
    EXPECT_GE(since(begun), c.at_least);
    EXPECT_LT(since(begun), c.below);
    stop();
  }
}

TEST_F(SimulatorFixture, AMutedSimulatorTimesTheLinkOut) {
  start();
  WirelessLink link = paired_link();
  ASSERT_TRUE(run(recv_event(link))); // the first Pong: the link is alive
  tell("mute");
  const Instant muted = system_clock().steady_now();
  WirelessResult<LinkEvent> event = LinkPong{};
  while (event)
    event = run(recv_event(link));
  EXPECT_EQ(event.error().text(), "wireless peer timed out");
  EXPECT_LT(since(muted), 1500ms + 10s);
}

TEST_F(SimulatorFixture, TheSimulatorsRevokeAndCloseReachTheLink) {
  start();
  WirelessLink link = paired_link();
  tell("revoke");
  const LinkMessage revoke = next_message(link);
  EXPECT_EQ(revoke, (LinkMessage{DatagramKind::Control, Bytes{revoke_kind}}));
  tell("close");
  WirelessResult<LinkEvent> event = LinkPong{};
  while (event && !std::holds_alternative<LinkClosed>(*event))
    event = run(recv_event(link));
  ASSERT_TRUE(event) << event.error().text();
}

TEST_F(SimulatorFixture, TheReceiversRevokeIsAnsweredWithTheSimulatorsOwn) {
  start();
  WirelessLink link = paired_link();
  ASSERT_TRUE(run(send_message(link, DatagramKind::Control, Bytes{revoke_kind})));
  EXPECT_EQ(next_message(link), (LinkMessage{DatagramKind::Control, Bytes{revoke_kind}}));
  await_line("revoke answered");
}

TEST_F(SimulatorFixture, ServesFromTheAddressItIsBoundToInANamespaceOfTheTestsOwn) {
  auto created = ::tessaline::testing::NetworkNamespace::create("wifi");
  if (!created)
    GTEST_SKIP() << created.error().message;
  const auto& space = *created;
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"link", "set", "lo", "up"},
                                             {"link", "add", "tslW0", "type", "veth", "peer", "name", "tslW1"},
                                             {"address", "add", "10.213.0.1/24", "dev", "tslW0"},
                                             {"address", "add", "10.213.0.2/24", "dev", "tslW1"},
                                             {"link", "set", "tslW0", "up"},
                                             {"link", "set", "tslW1", "up"}})
    ASSERT_TRUE(succeeded(space.ip(command)));
  start({"--bind", "10.213.0.2"}, {"ip", "netns", "exec", space.name()});
  EXPECT_EQ(simulator->udp_address().address().to_string(), "10.213.0.2");

  // The receiver's sockets are opened on a thread inside the namespace, bound to the address on the same subnet as
  // discovery would give it.
  const discovery::ServiceEndpoint candidate{
      discovery::SocketAddress::v4(discovery::IpAddress::v4(10, 213, 0, 2), simulator->udp_address().port()),
      discovery::SocketAddress::v4(discovery::IpAddress::v4(10, 213, 0, 1), 0)};
  const auto pinged = space.inside([&]() -> std::string {
    try {
      WirelessLink link = paired_link_at(candidate);
      if (link.socket.local_endpoint().address().to_string() != "10.213.0.1")
        return "bound to " + link.socket.local_endpoint().address().to_string();
      const auto pong = run(recv_event(link));
      if (!pong)
        return pong.error().text();
      return std::holds_alternative<LinkPong>(*pong) ? "pong" : "no pong";
    } catch (const std::exception& failure) {
      return failure.what();
    }
  });
  stop(); // before the namespace goes
  ASSERT_TRUE(pinged) << pinged.error().message;
  EXPECT_EQ(*pinged, "pong");
}

} // namespace
} // namespace tessaline::wireless
