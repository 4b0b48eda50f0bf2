// The simulated iPad and the simulated multiplexer service in one process and one io_context, as an in-process
// test of the receiver's cable path runs them.
#include <gtest/gtest.h>

#include "tests/tools/ipad-sim/ipad_sim_test_peer.hpp"
#include "tools/usbmux-sim/usbmux_sim_server.hpp"
#include "transport/protocol/hello_message.hpp"
#include "transport/usb/usbmux_client.hpp"

namespace tessaline::ipad_sim {
namespace {

using asio::ip::tcp;
using protocol::ControlKind;

TEST(InProcess, TheMultiplexerClientReachesTheSimulatedIpadAndUnplugEndsTheSession) {
  SimConfig config;
  config.script = {};
  testing::SimUnderTest ipad(config);
  usbmux_sim::UsbMuxSimServer mux(ipad.io.get_executor());
  auto service = mux.listen(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  ASSERT_TRUE(service) << service.error().message;
  mux.plug(usbmux_sim::SimDevice{3, "SERIAL-3", "USB", ipad.address});

  auto tunnel = testing::run_until_done(ipad.io, usb::connect_usb_tunnel(*service, 3));
  ASSERT_TRUE(tunnel) << tunnel.error().display();
  auto hello = testing::run_until_done(ipad.io, usb::read_peertalk_frame(*tunnel));
  ASSERT_TRUE(hello && hello->has_value());
  EXPECT_EQ((*hello)->kind(), ControlKind::Hello);
  auto decoded = protocol::decode_hello((*hello)->payload);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 2732);

  // Pulling the cable closes the spliced stream on both sides.
  ASSERT_TRUE(mux.unplug(3));
  testing::run_until(ipad.io, [&] { return ipad.has_event("closed"); });
  auto end = testing::run_until_done(ipad.io, usb::read_peertalk_frame(*tunnel));
  EXPECT_TRUE(!end || !end->has_value());
  mux.stop();
}

} // namespace
} // namespace tessaline::ipad_sim
