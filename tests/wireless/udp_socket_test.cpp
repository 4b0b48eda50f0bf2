/*
 * Drives the UDP socket functions against the real kernel, mostly over loopback, and checks what
 * they set, return and report as errors. Asynchronous calls go through run(), which gives each one
 * the io_context until it has ended, so every test body reads as a sequence. The receive tests
 * share LoopbackLink, a connected pair in which one side sends synchronously before or instead of
 * the awaited receive. Results are checked in two steps, first success or error, then the value,
 * because a reached deadline is a success that holds nothing. The exact error texts contain Linux
 * errno numbers.
 */
#include "wireless/udp_socket.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/local/datagram_protocol.hpp>

namespace tessaline::wireless {
namespace {

using namespace std::chrono_literals;
using asio::ip::udp;
using crypto::Bytes;

// Spawns the operation, runs the context until it has no work left, and hands back the result. An
// exception from the coroutine is rethrown in the completion handler and so leaves through
// io.run(). If the operation never completed, value() throws on the empty optional instead of
// returning something made up.
template <typename T> T run(asio::io_context& io, asio::awaitable<T> operation) {
  std::optional<T> outcome;
  asio::co_spawn(io, std::move(operation), [&](std::exception_ptr failure, T value) {
    if (failure)
      std::rethrow_exception(failure);
    outcome = std::move(value);
  });
  // A context that has run out of work stays stopped, so without restart() a second run() on the
  // same io would return at once and leave the operation untouched.
  io.restart();
  io.run();
  return std::move(outcome).value();
}

int read_int_option(UdpSocket& socket, int level, int option) {
  // Starts at -1 so that a failed getsockopt cannot satisfy a caller's comparison. The check is an
  // EXPECT because ASSERT needs a function returning void.
  int value = -1;
  socklen_t length = sizeof value;
  EXPECT_EQ(::getsockopt(socket.native_handle(), level, option, &value, &length), 0);
  return value;
}

// Port 0 lets the kernel pick a free port, so tests do not collide; the chosen port is read back
// with local_endpoint().
const udp::endpoint loopback_any_port(asio::ip::address_v4::loopback(), 0);

// One address family with the socket option that holds its traffic class: the level and option
// differ between IPv4 and IPv6, while the expected value is the same. The name becomes part of the
// test name, so it must be unique and use only letters, digits and underscores.
struct FamilyCase {
  std::string name;
  udp::endpoint bind;
  int level;
  int option;
  friend void PrintTo(const FamilyCase& c, std::ostream* out) { *out << c.name; }
};

class WirelessSocketFamily : public testing::TestWithParam<FamilyCase> {};

TEST_P(WirelessSocketFamily, CarriesTheExpeditedTrafficClassAndLargeBuffers) {
  asio::io_context io;
  auto socket = create_udp_socket(io.get_executor(), GetParam().bind);
  ASSERT_TRUE(socket) << socket.error().text();
  EXPECT_EQ(socket->local_endpoint().protocol(), GetParam().bind.protocol());
  EXPECT_NE(socket->local_endpoint().port(), 0);
  // Expedited forwarding is DSCP 46, which sits above the two ECN bits of the byte: 46 * 4 = 184.
  EXPECT_EQ(read_int_option(*socket, GetParam().level, GetParam().option), 184);
  // The kernel may round the request (Linux doubles it); it must not have been refused or ignored.
  EXPECT_GE(read_int_option(*socket, SOL_SOCKET, SO_RCVBUF), 256 * 1024);
  EXPECT_GE(read_int_option(*socket, SOL_SOCKET, SO_SNDBUF), 256 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Sockets, WirelessSocketFamily,
                         testing::Values(FamilyCase{"Ipv4Unspecified", udp::endpoint(udp::v4(), 0), IPPROTO_IP, IP_TOS},
                                         FamilyCase{"Ipv6Unspecified", udp::endpoint(udp::v6(), 0), IPPROTO_IPV6,
                                                    IPV6_TCLASS}),
                         [](const auto& info) { return info.param.name; });

TEST(WirelessSocket, ABindFailureIsAnIoErrorAndLeavesNoSocket) {
  asio::io_context io;
  auto first = create_udp_socket(io.get_executor(), loopback_any_port);
  ASSERT_TRUE(first);
  // Asks for the exact address and port that the first socket still holds, so the first must stay
  // alive until this call has returned.
  const auto taken = create_udp_socket(io.get_executor(), first->local_endpoint());
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().kind, WirelessErrorKind::Io);
  EXPECT_EQ(taken.error().text(), "wireless I/O: Address already in use (os error 98)");
}

TEST(WirelessSocket, RegisteringMakesTheSocketNonBlocking) {
  asio::io_context io;
  auto socket = create_udp_socket(io.get_executor(), loopback_any_port).value();
  // Checked before any asynchronous operation, since asio may itself switch the descriptor to
  // non-blocking when it starts one.
  EXPECT_FALSE(socket.native_non_blocking());
  ASSERT_TRUE(register_udp_socket(socket));
  EXPECT_TRUE(socket.native_non_blocking());
}

TEST(WirelessSocket, TransientErrorsAreTheOnesThatCostOneDatagram) {
  struct Case {
    std::error_code error;
    bool transient;
  };
  // Connection refused appears twice on purpose: asio's constant belongs to the system category
  // and make_error_code gives the generic one. Plain equality of error codes treats these as
  // different, so the classification has to hold across both.
  const Case cases[] = {
      {asio::error::message_size, true},
      {asio::error::network_reset, true},
      {asio::error::connection_reset, true},
      {asio::error::connection_refused, true},
      {asio::error::interrupted, true},
      {std::make_error_code(std::errc::connection_refused), true},
      {asio::error::network_unreachable, false},
      {asio::error::host_unreachable, false},
      {asio::error::bad_descriptor, false},
      {asio::error::operation_aborted, false},
      {std::make_error_code(std::errc::permission_denied), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_transient_socket_error(c.error), c.transient) << c.error.message();
}

// A connected pair on loopback: `link` is the receiver's socket, `peer` plays the iPad.
struct LoopbackLink {
  // Both sockets are bound before either connects, because each needs the other's port. Connecting
  // a UDP socket sends nothing; it fixes the destination and filters out other senders. Only the
  // link is registered, as the peer is used for synchronous sends.
  LoopbackLink() {
    link = create_udp_socket(io.get_executor(), loopback_any_port).value();
    peer = create_udp_socket(io.get_executor(), loopback_any_port).value();
    EXPECT_TRUE(register_udp_socket(link));
    link.connect(peer.local_endpoint());
    peer.connect(link.local_endpoint());
  }
  // Declared before the sockets so that it is built first and destroyed last; they must not
  // outlive their context.
  asio::io_context io;
  UdpSocket link{io};
  UdpSocket peer{io};
  std::array<std::uint8_t, wireless_receive_buffer_size> buffer{};
};

TEST(WirelessReceive, SkipsADatagramThatFillsTheBufferAndReturnsOneOfTwelveHundredBytes) {
  LoopbackLink l;
  // The sizes sit on either side of the limit: 1201 bytes must be dropped and 1200 delivered. Both
  // are queued before the receive starts, so a single call has to pass over the first, and the
  // 0x11 checked below shows whose bytes the buffer holds.
  l.peer.send(asio::buffer(Bytes(1201, 0xEE)));
  l.peer.send(asio::buffer(Bytes(1200, 0x11)));
  const auto received = run(l.io, recv_until(l.link, l.buffer, system_clock().steady_now() + 5s));
  ASSERT_TRUE(received) << received.error().text();
  EXPECT_EQ(received->value_or(0), 1200u);
  EXPECT_EQ(l.buffer[0], 0x11);
}

TEST(WirelessReceive, GivesUpAtTheDeadline) {
  LoopbackLink l;
  ManualClock clock;
  // A deadline already reached returns at once, without waiting on the socket.
  const auto passed = run(l.io, recv_until(l.link, l.buffer, clock.steady_now(), clock));
  ASSERT_TRUE(passed);
  EXPECT_FALSE(passed->has_value());
  const auto silent = run(l.io, recv_until(l.link, l.buffer, system_clock().steady_now() + 20ms));
  ASSERT_TRUE(silent);
  EXPECT_FALSE(silent->has_value());
}

TEST(WirelessReceive, AnotherSocketErrorIsIo) {
  asio::io_context io;
  // Never opened, so the receive fails with an error that does not merely cost a datagram. Were it
  // skipped, the call would end at the deadline as a success without a value.
  UdpSocket closed(io);
  std::array<std::uint8_t, wireless_receive_buffer_size> buffer{};
  const auto received = run(io, recv_until(closed, buffer, system_clock().steady_now() + 5s));
  ASSERT_FALSE(received);
  EXPECT_EQ(received.error().kind, WirelessErrorKind::Io);
}

// An ICMP port-unreachable comes back on a connected socket as ECONNREFUSED on its next send or receive. The link
// treats that as a lost datagram, never as the end.
TEST(WirelessSocket, ARefusedPortCostsOnlyTheDatagram) {
  asio::io_context io;
  udp::endpoint vacant;
  {
    // Borrows a free port and releases it at the end of the scope, which leaves an address where
    // nobody listens.
    UdpSocket probe(io, loopback_any_port);
    vacant = probe.local_endpoint();
  }
  auto link = create_udp_socket(io.get_executor(), loopback_any_port).value();
  ASSERT_TRUE(register_udp_socket(link));
  link.connect(vacant);

  // Seen plainly, the refusal is an error of the next call.
  const Bytes datagram(40, 0x42);
  std::error_code plain;
  // The first send succeeds because the refusal only comes back afterwards; the second call then
  // reports it, which also clears it from the socket.
  link.send(asio::buffer(datagram), 0, plain);
  ASSERT_FALSE(plain);
  link.send(asio::buffer(datagram), 0, plain);
  ASSERT_EQ(plain, asio::error::connection_refused);

  // Through the bounded send both count as sent.
  EXPECT_TRUE(run(io, send_with_timeout(link, datagram)));
  // The send before this one went out and left a new refusal behind, so this is the call that
  // meets it.
  EXPECT_TRUE(run(io, send_with_timeout(link, datagram)));

  // The refusal now pending is skipped by the receive, which goes on to the iPad's datagram once it listens.
  UdpSocket ipad(io, vacant);
  // The new socket is bound to the port the link is connected to; from another port the link's
  // kernel filter would discard the datagram.
  ipad.send_to(asio::buffer(Bytes(64, 0x24)), link.local_endpoint());
  std::array<std::uint8_t, wireless_receive_buffer_size> buffer{};
  const auto received = run(io, recv_until(link, buffer, system_clock().steady_now() + 5s));
  ASSERT_TRUE(received) << received.error().text();
  EXPECT_EQ(received->value_or(0), 64u);
}

TEST(WirelessSend, ASendThatCannotCompleteWithinTwoHundredMillisecondsTimesOut) {
  // A local datagram pair blocks its sender once the receiver's queue is full, which a UDP socket on loopback
  // never does.
  asio::io_context io;
  asio::local::datagram_protocol::socket sender(io), receiver(io);
  asio::local::connect_pair(sender, receiver);
  // Makes the filling loop below end with would_block once the queue is full, where a blocking
  // send would hang.
  sender.non_blocking(true);
  const Bytes datagram(512, 0x01);
  std::error_code full;
  // The bound keeps the loop finite; if the queue never filled, the assertion after it fails.
  for (int sent = 0; sent < 100000 && !full; ++sent)
    sender.send(asio::buffer(datagram), 0, full);
  ASSERT_EQ(full, asio::error::would_block);

  // Nothing reads from the receiver, so the queue cannot drain and only the time limit can end
  // this send.
  const auto outcome = run(io, send_within(sender, datagram, wireless_send_limit));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(), "wireless peer timed out");
}

TEST(WirelessSend, ASendOnAnUnconnectedSocketIsIo) {
  asio::io_context io;
  auto socket = create_udp_socket(io.get_executor(), loopback_any_port).value();
  // The socket is bound but has no peer, so the kernel has no destination for the send. The
  // temporary payload lives until the end of the full expression, by which time run() has finished
  // the send.
  const auto outcome = run(io, send_with_timeout(socket, Bytes(29, 0)));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, WirelessErrorKind::Io);
  EXPECT_EQ(outcome.error().text(), "wireless I/O: Destination address required (os error 89)");
}

} // namespace
} // namespace tessaline::wireless
