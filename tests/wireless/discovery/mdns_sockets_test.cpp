// The browser's sockets against real links: a network namespace of the test's own with a veth pair, so the
// multicast never leaves it.
#include "wireless/discovery/mdns_sockets.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <poll.h>

#include "tests/support/network_namespace.hpp"
#include "tests/support/result_assertion.hpp"
#include "tests/support/scratch_environment.hpp"
#include "wireless/discovery/mdns_constants.hpp"
#include "wireless/discovery/mdns_query.hpp"

namespace tessaline::discovery {
namespace {

using tessaline::testing::NetworkNamespace;
using tessaline::testing::ScopedEnvironment;
using tessaline::testing::succeeded;

const NetworkInterface sender_side{SocketAddress::v4(IpAddress::v4(10, 203, 0, 1), 0), 24, 0, 0};
const NetworkInterface listener_side{SocketAddress::v4(IpAddress::v4(10, 203, 0, 2), 0), 24, 0, 0};
const DnsName service{{"_tessaline", "_udp", "local"}};

// Bytes of the next datagram on `socket`, or nothing when none comes within five seconds.
std::optional<std::vector<std::uint8_t>> next_datagram(asio::ip::udp::socket& socket) {
  pollfd wait{socket.native_handle(), POLLIN, 0};
  if (::poll(&wait, 1, 5000) <= 0)
    return std::nullopt;
  std::vector<std::uint8_t> buffer(9000);
  asio::ip::udp::endpoint from;
  std::error_code error;
  const auto size = socket.receive_from(asio::buffer(buffer), from, 0, error);
  if (error)
    return std::nullopt;
  buffer.resize(size);
  return buffer;
}

// The peer's and the receiver's side each in a namespace of their own, joined by a veth pair: a namespace drops
// datagrams that arrive with one of its own addresses as their source.
class MdnsSocketsInANamespace : public ::testing::Test {
protected:
  void SetUp() override {
    auto peer = NetworkNamespace::create("mdnsp");
    if (!peer)
      GTEST_SKIP() << peer.error().message;
    peer_.emplace(std::move(*peer));
    auto receiver = NetworkNamespace::create("mdnsr");
    ASSERT_TRUE(receiver) << receiver.error().message;
    receiver_.emplace(std::move(*receiver));
    ASSERT_TRUE(succeeded(
        peer_->ip({"link", "add", "tslA", "type", "veth", "peer", "name", "tslB", "netns", receiver_->name()})));
    ASSERT_TRUE(succeeded(peer_->ip({"addr", "add", "10.203.0.1/24", "dev", "tslA"})));
    ASSERT_TRUE(succeeded(receiver_->ip({"addr", "add", "10.203.0.2/24", "dev", "tslB"})));
    ASSERT_TRUE(succeeded(peer_->ip({"link", "set", "tslA", "up"})));
    ASSERT_TRUE(succeeded(receiver_->ip({"link", "set", "tslB", "up"})));
    for (const auto* space : {&*peer_, &*receiver_})
      ASSERT_TRUE(space->wait_until([&] {
        auto listed = space->inside([] { return list_network_interfaces(); });
        return listed && *listed && (*listed)->size() == 1;
      }));
  }

  ScopedEnvironment interfaces_{"TESSALINE_NETWORK_INTERFACES", "tslA,tslB"};
  std::optional<NetworkNamespace> peer_;
  std::optional<NetworkNamespace> receiver_;
};

TEST_F(MdnsSocketsInANamespace, QueryReachesEveryListenerSharingThePort) {
  // Two listeners on port 5353 stand for ours and a responder's on the receiving side.
  asio::io_context context;
  auto listeners = receiver_->inside([&] {
    return std::pair(open_multicast_listener(context.get_executor(), listener_side),
                     open_multicast_listener(context.get_executor(), listener_side));
  });
  ASSERT_TRUE(listeners);
  auto& [ours, theirs] = *listeners;
  ASSERT_TRUE(ours) << ours.error().message();
  ASSERT_TRUE(theirs) << theirs.error().message();

  const auto message = encode_mdns_query(service, RecordType::ptr);
  auto sent = peer_->inside([&] {
    auto query = open_query_socket(context.get_executor(), sender_side);
    if (!query)
      return query.error();
    std::error_code error;
    query->send_to(asio::buffer(*message), to_endpoint(mdns_destination(sender_side)), 0, error);
    return error;
  });
  ASSERT_TRUE(sent);
  ASSERT_FALSE(*sent) << sent->message();
  EXPECT_EQ(next_datagram(*ours), message);
  EXPECT_EQ(next_datagram(*theirs), message);
}

TEST_F(MdnsSocketsInANamespace, QuerySocketCannotBindAnAddressTheLinkLacks) {
  const NetworkInterface elsewhere{SocketAddress::v4(IpAddress::v4(10, 204, 0, 1), 0), 24, 0, 0};
  auto outcome = receiver_->inside([&] {
    asio::io_context context;
    auto socket = open_query_socket(context.get_executor(), elsewhere);
    return socket ? std::error_code{} : socket.error();
  });
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->value(), EADDRNOTAVAIL);
  EXPECT_FALSE(is_access_denied(*outcome));
}

TEST(MdnsDestination, IsTheGroupOfTheInterfacesFamily) {
  EXPECT_EQ(to_string(mdns_destination(sender_side)), "224.0.0.251:5353");
  std::array<std::uint8_t, 16> link_local{0xfe, 0x80};
  link_local[15] = 1;
  const NetworkInterface ipv6{SocketAddress::v6(IpAddress::v6(link_local), 0, 0, 12), 64, 12, 12};
  EXPECT_EQ(to_string(mdns_destination(ipv6)), "[ff02::fb%12]:5353");
  EXPECT_EQ(from_endpoint(to_endpoint(mdns_destination(ipv6))), mdns_destination(ipv6));
}

} // namespace
} // namespace tessaline::discovery
