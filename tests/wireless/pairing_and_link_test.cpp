/*
 * Runs the receiver's handshake and link against an iPad in the same process, on virtual time, so
 * that timeouts and resend intervals can be checked to the millisecond. `connect_link` yields a
 * pending pairing; without a pinned record it must be confirmed with its attempt id and awaited,
 * with one it is finished on return. `into_link` accepts a finished pairing alone and gives the
 * link. From there `recv_event` does the work: pings, acknowledgements, timeouts and the end of a
 * close all happen while a test is running it.
 */
#include <gtest/gtest.h>

#include "tests/support/udp_proxy.hpp"
#include "tests/wireless/in_process_ipad.hpp"
#include "wireless/link_connect.hpp"
#include "wireless/wireless_link.hpp"

namespace tessaline::wireless {
namespace {

using namespace std::chrono_literals;
using test::InProcessIpad;
using test::IpadBehaviour;
using V = std::vector<std::chrono::milliseconds>;

// The iPad and the receiver's code share one clock, so an elapsed time is exact and does not
// depend on how fast the machine is.
struct LinkFixture : testing::Test {
  asio::io_context io;
  ManualClock clock;
  VirtualTime time{io, clock};
  test::Handshake receiver;

  // Drives the operation and the virtual clock together until the operation ends. Time stands
  // still between two calls, and so does the link, whose pings and timers need a running
  // operation.
  template <typename T> T run(asio::awaitable<T> operation) {
    auto outcome = test::run_virtual(io, time, std::move(operation));
    EXPECT_TRUE(outcome) << "the operation never ended";
    return std::move(outcome).value();
  }

  // Without `trust` the result still waits for the user's confirmation; with a pinned record
  // `connect_link` also waits for the iPad's finish. A failed connect has no value to return, so
  // tests that expect one call `connect_link` themselves.
  PendingPairing pending_with(InProcessIpad& ipad, std::optional<TrustRecord> trust = std::nullopt) {
    const std::vector<discovery::ServiceEndpoint> candidates{ipad.endpoint()};
    ConnectRequest request{receiver.identity, candidates, crypto::as_bytes(test::handshake_context),
                           test::ipad_id,     trust,      false};
    return run(connect_link(request, clock, receiver.random)).value();
  }

  // The pinned record stands in for the user's confirmation, so the pairing can become a link at
  // once. The iPad has to be built with `test::stored_secret`, as in the tests below.
  WirelessLink link_with(InProcessIpad& ipad) {
    auto pending = pending_with(ipad, receiver.pinned_record());
    return into_link(std::move(pending), clock).value();
  }
};

// Pairing confirmation

TEST_F(LinkFixture, TheUserConfirmsTheCodeAndTheIpadsFinishCompletesThePairing) {
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve);
  PendingPairing pending = pending_with(ipad);
  const auto prompt = pairing_prompt(pending);
  ASSERT_TRUE(prompt);
  // Both sides derive the code on their own; the user's comparison of the two displays rests on
  // their being equal.
  EXPECT_EQ(prompt->pairing_code, ipad.keys->pairing_code);
  // Connecting took no virtual time, so the 120 s count from the clock's start.
  EXPECT_EQ(prompt->deadline - Instant{}, 120s);

  // A confirmation counts for the attempt the user was shown. One flipped bit in the id is refused
  // and leaves the pairing unconfirmed.
  AttemptId stale = prompt->attempt_id;
  stale[0] ^= 1;
  EXPECT_FALSE(confirm_pairing(pending, stale, clock));
  EXPECT_FALSE(pending.confirmed);
  EXPECT_TRUE(confirm_pairing(pending, prompt->attempt_id, clock));
  // The first confirmation used up the prompt: a repeat is refused and there is nothing left to
  // show.
  EXPECT_FALSE(confirm_pairing(pending, prompt->attempt_id, clock));
  EXPECT_FALSE(pairing_prompt(pending));

  const auto finished = run(await_pairing_finish(pending, clock));
  EXPECT_TRUE(finished) << finished.error().text();
  EXPECT_TRUE(pending.finished);
  // Message type 4 is the ClientFinish, 3 the NonceReveal and 6 the cancel. The finish went out
  // once, at 0 ms, because the iPad answered before a resend was due.
  EXPECT_EQ(ipad.times_of(4), V{0ms});
  EXPECT_TRUE(into_link(std::move(pending), clock));
}

TEST_F(LinkFixture, UnconfirmedTheNonceRevealIsResentEvery200MsAndTheWaitEndsAfter120sWithOneCancel) {
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve);
  PendingPairing pending = pending_with(ipad);
  const auto finished = run(await_pairing_finish(pending, clock));
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().kind, WirelessErrorKind::Timeout);
  EXPECT_EQ(test::elapsed(clock), 120s);
  const auto reveals = ipad.times_of(3);
  // 120 s at 200 ms makes 600 sends, counted from 0 ms. At 120 s the cancel goes out in place of a
  // 601st reveal.
  ASSERT_EQ(reveals.size(), 600u); // 0 ms, 200 ms, ... 119.8 s
  EXPECT_EQ(reveals[1], 200ms);
  EXPECT_EQ(reveals.back(), 119800ms);
  // Without the user's confirmation no ClientFinish may leave the receiver.
  EXPECT_TRUE(ipad.times_of(4).empty());
  EXPECT_EQ(ipad.times_of(6), V{120s});
}

TEST_F(LinkFixture, AConfirmationAfterTheDeadlineIsRefused) {
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve);
  PendingPairing pending = pending_with(ipad);
  // The transcript hash is the attempt id, so the id is right and a mismatch cannot be the reason
  // for the refusal. The wait then moves the clock to the deadline at 120 s.
  const AttemptId id = pending.keys.transcript_hash;
  (void)run(await_pairing_finish(pending, clock));
  EXPECT_FALSE(confirm_pairing(pending, id, clock));
}

TEST_F(LinkFixture, TheIpadsCancelEndsThePairing) {
  InProcessIpad ipad(io, clock, IpadBehaviour::CancelOnReveal);
  PendingPairing pending = pending_with(ipad);
  const auto finished = run(await_pairing_finish(pending, clock));
  ASSERT_FALSE(finished);
  // The peer's cancel comes back as an error of the wait, with a text of its own that sets it
  // apart from a timeout.
  EXPECT_EQ(finished.error().text(), "wireless pairing cancelled");
}

TEST_F(LinkFixture, CancelPairingSendsOnlyForThisAttempt) {
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve);
  PendingPairing pending = pending_with(ipad);
  AttemptId other = pending.keys.transcript_hash;
  // A difference in byte 31 alone must be noticed, so comparing just the first bytes of the id
  // would not do.
  other[31] ^= 1;
  // A foreign attempt id is no error: the call succeeds with false and sends nothing, which the
  // single cancel counted below confirms.
  EXPECT_EQ(run(cancel_pairing(pending, other)).value(), false);
  EXPECT_EQ(run(cancel_pairing(pending, pending.keys.transcript_hash)).value(), true);
  time.settle(); // let the iPad read
  EXPECT_EQ(ipad.times_of(6).size(), 1u);
}

TEST_F(LinkFixture, ATrustedFinishWaitGivesUpAfter3sWithOneCancel) {
  InProcessIpad ipad(io, clock, IpadBehaviour::NeverFinishes, test::stored_secret);
  const std::vector<discovery::ServiceEndpoint> candidates{ipad.endpoint()};
  ConnectRequest request{receiver.identity,        candidates, crypto::as_bytes(test::handshake_context), test::ipad_id,
                         receiver.pinned_record(), false};
  const auto outcome = run(connect_link(request, clock, receiver.random));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, WirelessErrorKind::Timeout);
  EXPECT_EQ(test::elapsed(clock), 3s);
  // 3 s at 200 ms gives 15 sends, from 0 ms to 2.8 s. With a pinned record no confirmation is
  // awaited, so the finish goes out from the first reveal on.
  EXPECT_EQ(ipad.times_of(4).size(), 15u); // the ClientFinish beside every NonceReveal
  EXPECT_EQ(ipad.times_of(6), V{3s});
}

TEST_F(LinkFixture, AnUnfinishedPairingIsNoLink) {
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve);
  const auto link = into_link(pending_with(ipad), clock);
  ASSERT_FALSE(link);
  // Neither confirmed nor finished, the pairing is turned down with an error instead of yielding a
  // link without the iPad's finish.
  EXPECT_EQ(link.error().kind, WirelessErrorKind::Handshake);
}

// The link

TEST_F(LinkFixture, AFreshLinkPingsAtOnceThenEvery400MsAndReportsTheRoundTrip) {
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, test::stored_secret);
  WirelessLink link = link_with(ipad);
  const Instant start = clock.steady_now();
  for (int i = 0; i < 3; ++i) {
    const auto event = run(recv_event(link));
    ASSERT_TRUE(event) << event.error().text();
    ASSERT_TRUE(std::holds_alternative<LinkPong>(*event));
    EXPECT_EQ(std::get<LinkPong>(*event).round_trip, 0ns); // loopback answers within the same virtual instant
    // The pongs come at 0, 400 and 800 ms; the first ping does not wait for an interval to pass.
    EXPECT_EQ(clock.steady_now() - start, i * 400ms);
  }
}

TEST_F(LinkFixture, ASilentIpadTimesOutExactly1500MsAfterItsLastDatagram) {
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, test::stored_secret);
  WirelessLink link = link_with(ipad);
  const Instant start = clock.steady_now();
  // Muted before the first `recv_event`, so no pong can move the deadline, and the handshake's
  // last datagram arrived at `start`.
  ipad.mute_link = true;
  // Any success value will do here; it just lets the loop begin, which then runs until
  // `recv_event` returns the timeout.
  WirelessResult<LinkEvent> event = LinkClosed{};
  while (event)
    event = run(recv_event(link));
  EXPECT_EQ(event.error().text(), "wireless peer timed out");
  EXPECT_EQ(clock.steady_now() - start, 1500ms);
}

TEST_F(LinkFixture, MessagesArriveInOrderAndThePeersCloseEndsTheLink) {
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, test::stored_secret);
  WirelessLink link = link_with(ipad);
  ipad.send_link(DatagramKind::Control, crypto::as_bytes(std::string_view("hello")));
  ipad.send_link(DatagramKind::Edge, crypto::as_bytes(std::string_view("tip down")));
  ipad.send_link(DatagramKind::Close, {});
  // Sent after the Close, so it must not reach the caller; the count of 3 events below would show
  // it.
  ipad.send_link(DatagramKind::Control, crypto::as_bytes(std::string_view("after close")));
  std::vector<LinkEvent> events;
  while (events.empty() || !std::holds_alternative<LinkClosed>(events.back())) {
    auto event = run(recv_event(link));
    ASSERT_TRUE(event) << event.error().text();
    // Pongs depend on the link's own pings and may fall between the messages, so they are left out
    // of the order being checked.
    if (!std::holds_alternative<LinkPong>(*event))
      events.push_back(*event);
  }
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(std::get<LinkMessage>(events[0]), (LinkMessage{DatagramKind::Control, Bytes{'h', 'e', 'l', 'l', 'o'}}));
  EXPECT_EQ(std::get<LinkMessage>(events[1]).kind, DatagramKind::Edge);
  // Within the linger the link keeps acknowledging, hands out nothing more and then says Closed again.
  const Instant closed_at = clock.steady_now();
  WirelessResult<LinkEvent> again = LinkPong{};
  while (again && std::holds_alternative<LinkPong>(*again))
    again = run(recv_event(link)); // the echo of a Ping sent before the Close may still come
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_TRUE(std::holds_alternative<LinkClosed>(*again));
  EXPECT_EQ(clock.steady_now() - closed_at, 300ms);
}

TEST_F(LinkFixture, CloseEndsOnTheIpadsAcknowledgement) {
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, test::stored_secret);
  WirelessLink link = link_with(ipad);
  const Instant start = clock.steady_now();
  // `close_link` sends the Close but does not wait for the answer; the next `recv_event` takes the
  // acknowledgement and reports the end.
  ASSERT_TRUE(run(close_link(link)));
  const auto event = run(recv_event(link));
  ASSERT_TRUE(event) << event.error().text();
  EXPECT_TRUE(std::holds_alternative<LinkClosed>(*event));
  EXPECT_EQ(clock.steady_now() - start, 0ms);
  ASSERT_FALSE(ipad.delivered.empty());
  EXPECT_EQ(ipad.delivered.back().kind, DatagramKind::Close);
}

TEST_F(LinkFixture, CloseAgainstASilentIpadEndsAfter300Ms) {
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, test::stored_secret);
  WirelessLink link = link_with(ipad);
  ipad.mute_link = true;
  const Instant start = clock.steady_now();
  ASSERT_TRUE(run(close_link(link)));
  const auto event = run(recv_event(link));
  ASSERT_TRUE(event) << event.error().text();
  // A missing acknowledgement still ends in `LinkClosed`, not in an error: after 300 ms the link
  // stops waiting, well before the 1500 ms peer timeout.
  EXPECT_TRUE(std::holds_alternative<LinkClosed>(*event));
  EXPECT_EQ(clock.steady_now() - start, 300ms);
}

TEST_F(LinkFixture, GarbageNeitherEndsTheLinkNorKeepsItAlive) {
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, test::stored_secret);
  WirelessLink link = link_with(ipad);
  const Instant start = clock.steady_now();
  ipad.mute_link = true;
  // Sent raw, not through `send_link`, so it is no datagram of this link. The result must be the
  // plain timeout, which shows that it was dropped without an error of its own.
  ipad.send(Bytes(40, 0xEE));
  WirelessResult<LinkEvent> event = LinkClosed{};
  while (event)
    event = run(recv_event(link));
  EXPECT_EQ(event.error().kind, WirelessErrorKind::Timeout);
  EXPECT_EQ(clock.steady_now() - start, 1500ms);
}

TEST_F(LinkFixture, ADroppedRecvEventLosesNoDeliveredMessage) {
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, test::stored_secret);
  WirelessLink link = link_with(ipad);
  ipad.send_link(DatagramKind::Control, crypto::as_bytes(std::string_view("one")));
  ipad.send_link(DatagramKind::Control, crypto::as_bytes(std::string_view("two")));
  // Race recv_event against an immediate winner, as a task's select with its command channel does.
  using namespace asio::experimental::awaitable_operators;
  auto race = [&]() -> asio::awaitable<int> {
    // The wait is already due, so `||` cancels `recv_event` at an early point. Messages the link
    // has taken in by then must stay in the link for the next call.
    auto outcome = co_await (recv_event(link) || test::wait_until(clock, clock.steady_now()));
    co_return static_cast<int>(outcome.index());
  };
  (void)run(race());
  std::vector<std::string> texts;
  while (texts.size() < 2) {
    auto event = run(recv_event(link));
    ASSERT_TRUE(event) << event.error().text();
    if (auto* message = std::get_if<LinkMessage>(&*event))
      texts.emplace_back(message->payload.begin(), message->payload.end());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
}

TEST_F(LinkFixture, BehindLossDuplicationAndReorderingEveryControlMessageArrivesOnceAndInOrder) {
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, test::stored_secret);
  const auto server = ipad.endpoint().remote;
  // The proxy passes everything on unharmed at first, so the handshake completes normally. The
  // candidate below names the proxy's port instead of the iPad's, which puts it on the path.
  tessaline::test::UdpProxy proxy(io, udp_endpoint_of(server), {0.0, 0.0, 0.0, 35});
  const std::vector<discovery::ServiceEndpoint> candidates{
      {discovery::SocketAddress::v4(discovery::IpAddress::v4(127, 0, 0, 1), proxy.endpoint().port()), std::nullopt}};
  ConnectRequest request{receiver.identity,        candidates, crypto::as_bytes(test::handshake_context), test::ipad_id,
                         receiver.pinned_record(), false};
  auto pending = run(connect_link(request, clock, receiver.random));
  ASSERT_TRUE(pending) << pending.error().text();
  WirelessLink link = into_link(std::move(*pending), clock).value();
  proxy.set_faults(0.2, 0.1, 0.2);

  constexpr std::uint8_t message_count = 60;
  // Also serves as the payload: message n carries the byte n, so the received bytes show the order
  // by themselves.
  std::uint8_t sent = 0;
  for (int turn = 0; turn < 2000; ++turn) {
    std::size_t controls = 0;
    for (const auto& message : ipad.delivered)
      controls += message.kind == DatagramKind::Control;
    if (controls == message_count)
      break;
    // At most 8 messages are in flight and a turn adds no more than one, so lost ones have to be
    // acknowledged before the sending goes on.
    if (sent < message_count && link.session.unacknowledged.size() < 8) {
      ASSERT_TRUE(run(send_message(link, DatagramKind::Control, Bytes{sent++})));
    }
    // The task's select: the receive loop is dropped every 20 ms for the next send.
    using namespace asio::experimental::awaitable_operators;
    auto turn_of_select = [&]() -> asio::awaitable<WirelessResult<void>> {
      auto outcome = co_await (recv_event(link) || test::wait_until(clock, clock.steady_now() + 20ms));
      // Index 0 means `recv_event` ended first, and then just an error stops the test. An event,
      // or the 20 ms running out, leads to the next turn.
      if (outcome.index() == 0 && !std::get<0>(outcome))
        co_return std::unexpected(std::get<0>(outcome).error());
      co_return WirelessResult<void>{};
    };
    const auto turned = run(turn_of_select());
    ASSERT_TRUE(turned) << turned.error().text() << " after " << int(sent) << " sent";
  }
  Bytes order;
  for (const auto& message : ipad.delivered)
    if (message.kind == DatagramKind::Control)
      order.push_back(message.payload.at(0));
  Bytes expected(message_count);
  for (std::uint8_t i = 0; i < message_count; ++i)
    expected[i] = i;
  // Comparing the whole sequence covers three cases at once: a lost message makes it shorter, a
  // repeated one longer, and a swap changes the order.
  EXPECT_EQ(order, expected);
  // Without these checks the test could pass on a run in which the proxy happened to disturb
  // nothing.
  EXPECT_GT(proxy.dropped(), 0u);
  EXPECT_GT(proxy.duplicated(), 0u);
  EXPECT_GT(proxy.reordered(), 0u);
}

} // namespace
} // namespace tessaline::wireless
