/*
 * Runs `connect_link` against simulated iPads on loopback sockets and checks its result, its error
 * and the virtual time it took. The iPads and the connect share one `io` and one clock, so a test
 * creates its iPads first and then calls `connect`, which drives both sides. Afterwards `times_of`
 * tells which handshake messages reached an iPad, and when.
 */
#include "wireless/link_connect.hpp"

#include <gtest/gtest.h>

#include "tests/wireless/in_process_ipad.hpp"
#include "wireless/wireless_link.hpp"

namespace tessaline::wireless {
namespace {

using namespace std::chrono_literals;
using test::InProcessIpad;
using test::IpadBehaviour;

struct ConnectFixture : testing::Test {
  asio::io_context io;
  ManualClock clock;
  // Declared after `io` and `clock` because it is built from them.
  VirtualTime time{io, clock};
  test::Handshake receiver;

  // Two layers: the tests read an empty outer optional as no result at all, and the inner value as
  // success or the error of `connect_link`.
  std::optional<WirelessResult<PendingPairing>> connect(std::vector<discovery::ServiceEndpoint> candidates,
                                                        std::optional<TrustRecord> trust = std::nullopt) {
    ConnectRequest request{receiver.identity, candidates, crypto::as_bytes(test::handshake_context),
                           test::ipad_id,     trust,      false};
    return test::run_virtual(io, time, connect_link(request, clock, receiver.random));
  }
};

TEST_F(ConnectFixture, ThreeSilentCandidatesTakeTheirBudgetsInOrderAndTimeOut) {
  InProcessIpad first(io, clock, IpadBehaviour::Silent), second(io, clock, IpadBehaviour::Silent),
      third(io, clock, IpadBehaviour::Silent);
  const auto result = connect({first.endpoint(), second.endpoint(), third.endpoint()});
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().kind, WirelessErrorKind::Timeout);
  // The first two candidates get 800 ms each and the last one 3000 ms: 800 + 800 + 3000 = 4600.
  EXPECT_EQ(test::elapsed(clock), 4600ms);
  using V = std::vector<std::chrono::milliseconds>;
  EXPECT_EQ(first.times_of(1), (V{0ms, 200ms, 400ms, 600ms}));
  EXPECT_EQ(second.times_of(1), (V{800ms, 1000ms, 1200ms, 1400ms}));
  const auto last = third.times_of(1);
  // One ClientHello every 200 ms from 1600 to 4400 makes 2800 / 200 + 1 = 15.
  ASSERT_EQ(last.size(), 15u);
  EXPECT_EQ(last.front(), 1600ms);
  EXPECT_EQ(last.back(), 4400ms);
}

TEST_F(ConnectFixture, ThreeClosedPortsTimeOutAfterTheirBudgets) {
  // Ports that were bound and closed again: the iPad's host answers with port-unreachable reports, which cost only
  // the datagram concerned.
  std::vector<discovery::ServiceEndpoint> closed;
  for (int i = 0; i < 3; ++i) {
    // The socket closes at the end of each pass; only its port number is kept.
    UdpSocket socket(io, {asio::ip::address_v4::loopback(), 0});
    closed.push_back(
        {discovery::SocketAddress::v4(discovery::IpAddress::v4(127, 0, 0, 1), socket.local_endpoint().port()),
         std::nullopt});
  }
  const auto result = connect(closed);
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().text(), "wireless peer timed out");
  EXPECT_EQ(test::elapsed(clock), 4600ms);
}

TEST_F(ConnectFixture, AnEmptyListFailsAtOnceWithTimeout) {
  const auto result = connect({});
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().kind, WirelessErrorKind::Timeout);
  EXPECT_EQ(test::elapsed(clock), 0ms);
}

TEST_F(ConnectFixture, ABadSignatureOutranksALaterTimeout) {
  // The forger must come first: the timeout then happens last, and the test shows that it does not
  // replace the earlier error.
  InProcessIpad forger(io, clock, IpadBehaviour::BadSignature), silent(io, clock, IpadBehaviour::Silent);
  const auto result = connect({forger.endpoint(), silent.endpoint()});
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().text(), "invalid wireless handshake");
  EXPECT_EQ(test::elapsed(clock), 3000ms); // the forger failed at once, the silent one used the last budget
}

TEST_F(ConnectFixture, AnotherIdentityIdIsRefusedAlsoWithoutTrust) {
  // Only the identity id differs. The signing key stays the usual one and the signature holds, so
  // the refusal comes from the id that the request asks for.
  auto options = test::ipad_options();
  options.identity_id = test::filled<16>(0x77);
  InProcessIpad stranger(io, clock, IpadBehaviour::Serve, std::nullopt, options);
  const auto result = connect({stranger.endpoint()});
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().kind, WirelessErrorKind::Handshake);
}

TEST_F(ConnectFixture, ANewIpadReturnsAfterTheFirstNonceRevealWithTheSimulatorsCode) {
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve);
  auto result = connect({ipad.endpoint()});
  ASSERT_TRUE(result && *result) << (result ? result->error().text() : "no result");
  PendingPairing& pending = **result;
  EXPECT_FALSE(pending.confirmed);
  EXPECT_FALSE(pending.finished);
  ASSERT_TRUE(ipad.keys);
  EXPECT_EQ(pending.keys.pairing_code, ipad.keys->pairing_code);
  EXPECT_EQ(pending.keys.pairing_code.size(), 6u);
  // Counted from the clock's start, as this connect takes no virtual time.
  EXPECT_EQ(pending.pairing_deadline - Instant{}, 120s);
  // Type 3 is the NonceReveal: connect returns without sending it a second time.
  EXPECT_EQ(ipad.times_of(3).size(), 1u);
}

TEST_F(ConnectFixture, ATrustedIpadFinishesInsideConnect) {
  InProcessIpad ipad(io, clock, IpadBehaviour::Serve, test::stored_secret);
  // The record pins the key of the receiver's own double. It matches this iPad because both are
  // built from the default `ipad_options()`, and both sides hold `stored_secret`.
  auto result = connect({ipad.endpoint()}, receiver.pinned_record());
  ASSERT_TRUE(result && *result) << (result ? result->error().text() : "no result");
  EXPECT_TRUE((*result)->confirmed);
  EXPECT_TRUE((*result)->finished);
  EXPECT_TRUE(into_link(std::move(**result), clock));
}

TEST_F(ConnectFixture, ACancelFromATrustedIpadEndsConnectWithoutTryingTheNext) {
  InProcessIpad cancelling(io, clock, IpadBehaviour::CancelOnReveal, test::stored_secret);
  // This iPad would complete the handshake if it were asked, so the missing ClientHello below
  // proves that connect stopped at the cancel.
  InProcessIpad next(io, clock, IpadBehaviour::Serve, test::stored_secret);
  const auto result = connect({cancelling.endpoint(), next.endpoint()}, receiver.pinned_record());
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().text(), "wireless pairing cancelled");
  EXPECT_TRUE(next.times_of(1).empty());
}

} // namespace
} // namespace tessaline::wireless
