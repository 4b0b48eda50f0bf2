/*
 * Drives the simulated usbmux server inside the test process, without a child program. Control
 * lines change its table of devices, and the real client functions then list devices and open
 * tunnels against it over loopback TCP. Server, client and simulated iPad share one io_context, so
 * they advance only while run_until_done is running it. The socket tests run once with XML replies
 * and once with binary ones.
 */
#include "tools/usbmux-sim/usbmux_sim_server.hpp"

#include <gtest/gtest.h>

#include "tests/transport/usb/usb_test_support.hpp"
#include "transport/usb/peertalk_frame.hpp"
#include "transport/usb/usbmux_client.hpp"

namespace tessaline::usbmux_sim {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using protocol::ControlKind;
using usb::testing::run_until_done;
using usb::testing::use_tuple;

// Both limits are measured on the clock handed to the client, which the fixture holds still.
const usb::UsbMuxLimits limits{2000ms, 2000ms};

struct ControlCase {
  std::string line;
  std::string answer;
};

// The lines run in order against one server, so a row depends on those before it: "unplug 8"
// succeeds once and then reports that there is no such device. Control lines need neither listen
// nor a running io_context.
TEST(UsbMuxSimControl, AnswersEachLine) {
  asio::io_context io;
  UsbMuxSimServer server(io.get_executor());
  const std::vector<ControlCase> cases{
      {"devices", "devices"},
      {"plug 7 SERIAL-A", "ok"},
      {"plug 8 SERIAL-B type=Network peer=127.0.0.1:4000", "ok"},
      {"plug 9 SERIAL-C peer=[::1]:4001", "ok"},
      {"devices", "devices 7 8 9"},
      {"plug 7 SERIAL-A2", "ok"},
      {"devices", "devices 7 8 9"},
      {"unplug 8", "ok"},
      {"unplug 8", "error no device 8"},
      {"devices", "devices 7 9"},
      {"tunnels 7", "tunnels 0"},
      {"plug x SERIAL", "error invalid device id: x"},
      {"plug 5", "error usage: plug <id> <serial> [type=<ConnectionType>] [peer=<host>:<port>]"},
      {"plug 5 S peer=localhost:1", "error invalid address: localhost:1"},
      {"plug 5 S colour=red", "error unknown option: colour=red"},
      {"unplug", "error usage: unplug <id>"},
      {"", "error empty command"},
      {"listen", "error unknown command: listen"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(server.handle_control_line(c.line), c.answer) << c.line;
  const auto devices = server.devices();
  // Only 7 and 9 are left. The refused "plug 5" lines added nothing, and plugging 7 a second time
  // replaced its serial without adding a device.
  ASSERT_EQ(devices.size(), 2U);
  EXPECT_EQ(devices[0].serial, "SERIAL-A2");
  // Device 7 was plugged without a type, so this is the default.
  EXPECT_EQ(devices[0].connection_type, "USB");
  // The brackets in "[::1]:4001" separate the IPv6 address from the port and are not part of the
  // address.
  EXPECT_EQ(devices[1].peer, (tcp::endpoint(asio::ip::make_address("::1"), 4001)));
}

} // namespace

// Stands outside the unnamed namespace because argument-dependent lookup from GoogleTest searches
// the enum's own namespace and would not look inside an unnamed one.
void PrintTo(ReplyFormat format, std::ostream* out) { *out << (format == ReplyFormat::Xml ? "xml" : "binary"); }

namespace {

class UsbMuxSim : public ::testing::TestWithParam<ReplyFormat> {
protected:
  UsbMuxSim() : server(io.get_executor(), GetParam()) {
    // Port 0 lets the system choose a free port, and listen returns the address that was really
    // bound. The constructor throws on failure because the ASSERT macros cannot be used in one.
    auto bound = server.listen({asio::ip::address_v4::loopback(), 0});
    if (!bound)
      throw std::runtime_error(bound.error().message);
    address = *bound;
  }

  // Standing still, so no exchange can time out however slowly the machine runs.
  ManualClock clock;
  // Declared before the server, which is built on its executor and has to be destroyed first.
  asio::io_context io;
  UsbMuxSimServer server;
  tcp::endpoint address;
};

TEST_P(UsbMuxSim, ListsOnlyCabledDevicesAndForgetsUnpluggedOnes) {
  ASSERT_EQ(server.handle_control_line("plug 3 WIFI-IPAD type=Network"), "ok");
  ASSERT_EQ(server.handle_control_line("plug 4 CABLED-IPAD"), "ok");
  auto first = run_until_done(io, usb::list_usb_devices(address, limits, clock));
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_EQ(*first, (std::vector<usb::UsbDeviceEntry>{{usb::usb_device_key("CABLED-IPAD"), 4}}));

  // A second listing gives the same answer, so asking does not use up or change the device table.
  auto second = run_until_done(io, usb::list_usb_devices(address, limits, clock));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);

  ASSERT_EQ(server.handle_control_line("unplug 4"), "ok");
  auto after = run_until_done(io, usb::list_usb_devices(address, limits, clock));
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->empty());
}

TEST_P(UsbMuxSim, RefusesConnectsItCannotServe) {
  tcp::endpoint closed;
  {
    // The listener closes at the end of this block, which leaves a port number that was just free
    // and that nobody listens on.
    auto listener = usb::testing::make_listener(io);
    closed = listener.local_endpoint();
  }
  ASSERT_EQ(server.handle_control_line("plug 1 NO-PEER"), "ok");
  ASSERT_EQ(server.handle_control_line("plug 2 DEAD-PEER peer=" + usb::format_service_address(closed)), "ok");
  // Device 99 was not plugged and gives 2. Device 1 has no peer and device 2 has one that refuses
  // the connection; both give 3.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases{{99, 2}, {1, 3}, {2, 3}};
  for (const auto& [device, number] : cases) {
    auto tunnel = run_until_done(io, usb::connect_usb_tunnel(address, device, limits, clock));
    ASSERT_FALSE(tunnel) << device;
    EXPECT_EQ(tunnel.error().connect_result, number) << device;
    EXPECT_EQ(tunnel.error().display(), fmt::format("USB tunnel rejected with result {}", number));
  }
}

// The simulated iPad's side: answers one Ping frame with a Pong frame carrying the same payload, then waits
// for the end of the stream.
asio::awaitable<std::string> pong_peer(tcp::acceptor& acceptor) {
  // With use_tuple the error arrives as a value, so a failed accept becomes a text that the test
  // can print instead of an exception.
  auto [accept_error, socket] = co_await acceptor.async_accept(use_tuple);
  if (accept_error)
    co_return "accept failed";
  auto ping = co_await usb::read_peertalk_frame(socket);
  if (!ping || !ping->has_value())
    co_return "no ping";
  auto pong = co_await usb::send_peertalk_frame(socket, ControlKind::Pong, (*ping)->payload);
  if (!pong)
    co_return pong.error().display();
  auto end = co_await usb::read_peertalk_frame(socket);
  if (!end)
    co_return end.error().display();
  // Only "closed" stands for a clean end of stream; a further frame gets a text of its own, so the
  // test can tell the two apart.
  co_return end->has_value() ? "unexpected frame" : "closed";
}

TEST_P(UsbMuxSim, SplicesATunnelToThePeerUntilUnplugged) {
  auto peer = usb::testing::make_listener(io);
  ASSERT_EQ(server.handle_control_line("plug 6 IPAD peer=" + usb::format_service_address(peer.local_endpoint())), "ok");
  usb::testing::Pending<std::string> peer_outcome(io);
  // The coroutine holds references to peer and peer_outcome, so both must live until it ends; the
  // wait at the bottom of the test sees to that.
  asio::co_spawn(io, usb::testing::keep_result(pong_peer(peer), peer_outcome), asio::detached);

  auto tunnel = run_until_done(io, usb::connect_usb_tunnel(address, 6, limits, clock));
  ASSERT_TRUE(tunnel) << tunnel.error().display();
  EXPECT_EQ(server.open_tunnels(6), 1U);

  const std::vector<std::uint8_t> stamp{0, 0, 0, 42};
  ASSERT_TRUE(run_until_done(io, usb::send_peertalk_frame(*tunnel, ControlKind::Ping, stamp)));
  auto pong = run_until_done(io, usb::read_peertalk_frame(*tunnel));
  ASSERT_TRUE(pong && pong->has_value());
  // The Pong comes back with tag 5 and the same four bytes that went out with the Ping.
  EXPECT_EQ(**pong, (usb::PeertalkFrame{5, stamp}));

  // Pulling the cable ends the tunnel on both sides.
  ASSERT_EQ(server.handle_control_line("unplug 6"), "ok");
  auto end = run_until_done(io, usb::read_peertalk_frame(*tunnel));
  EXPECT_TRUE(!end || !end->has_value());
  const std::string outcome = run_until_done(io, peer_outcome.wait());
  // The peer may see a clean end of stream or an I/O error when the cable is pulled, so both
  // outcomes are accepted.
  EXPECT_TRUE(outcome == "closed" || outcome.starts_with("io: ")) << outcome;
}

INSTANTIATE_TEST_SUITE_P(Formats, UsbMuxSim, ::testing::Values(ReplyFormat::Xml, ReplyFormat::Binary),
                         [](const auto& info) { return info.param == ReplyFormat::Xml ? "xml" : "binary"; });

} // namespace
} // namespace tessaline::usbmux_sim
