// The usbmux-sim program as a later end-to-end test drives it: a real process on a loopback port,
// changed through its control lines on stdin.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "platform/child_process.hpp"
#include "tests/support/listening_program.hpp"
#include "tests/transport/usb/usb_test_support.hpp"
#include "transport/usb/peertalk_frame.hpp"
#include "transport/usb/usbmux_client.hpp"

namespace tessaline::usb {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using platform::ChildProcess;

// Keeps the child process together with the address it listens on, so the tests can change the
// device list through stdin and look at the effect over TCP.
struct RunningSim {
  ChildProcess process;
  tcp::endpoint address;

  // Sends one line and takes one line back as its answer, so calls must not overlap. Failures come
  // back as text, which makes a comparison with "ok" fail and show the cause.
  std::string command(const std::string& line) {
    auto written = process.write_stdin(line + "\n");
    if (!written)
      return "write failed: " + written.error().message;
    auto answer = process.read_stdout_line(10s);
    // The result has two layers: the outer one fails on an error, the inner one is empty when
    // there was no line to read.
    if (!answer || !*answer)
      return "no answer";
    return **answer;
  }
};

RunningSim start_sim(std::vector<std::string> arguments = {}) {
  auto program = ::tessaline::testing::start_listening_program("usbmux-sim", std::move(arguments));
  return RunningSim{std::move(program.process), program.address};
}

class UsbMuxSimProcess : public ::testing::TestWithParam<std::string> {};

TEST_P(UsbMuxSimProcess, ListsPlugsSplicesAndUnplugs) {
  RunningSim sim = start_sim({"--reply-format", GetParam()});
  asio::io_context io;
  // The listener exists before the plug command because its port, picked at run time, is part of
  // that command.
  auto peer = testing::make_listener(io);

  ASSERT_EQ(sim.command("plug 21 SERIAL-21 peer=" + format_service_address(peer.local_endpoint())), "ok");
  ASSERT_EQ(sim.command("plug 22 SERIAL-22 type=Network"), "ok");
  auto listed = testing::run_until_done(io, list_usb_devices(sim.address));
  ASSERT_TRUE(listed) << listed.error().display();
  // Device 22 was plugged with type=Network and is left out of the listing, so only 21 remains.
  EXPECT_EQ(*listed, (std::vector<UsbDeviceEntry>{{usb_device_key("SERIAL-21"), 21}}));

  auto tunnel = testing::run_until_done(io, connect_usb_tunnel(sim.address, 21));
  ASSERT_TRUE(tunnel) << tunnel.error().display();
  tcp::socket ipad = peer.accept();
  const std::vector<std::uint8_t> hello{'T', 'S', 'L', 'N'};
  ASSERT_TRUE(testing::run_until_done(io, send_peertalk_frame(*tunnel, protocol::ControlKind::Hello, hello)));
  auto frame = testing::run_until_done(io, read_peertalk_frame(ipad));
  // A read can fail, or succeed without a frame at the end of the stream, so both layers are
  // checked before the frame is used.
  ASSERT_TRUE(frame && frame->has_value());
  EXPECT_EQ(**frame, (PeertalkFrame{1, hello}));
  EXPECT_EQ(sim.command("tunnels 21"), "tunnels 1");

  ASSERT_EQ(sim.command("unplug 21"), "ok");
  auto end = testing::run_until_done(io, read_peertalk_frame(*tunnel));
  // Either a read error or a plain end of stream will do; only another frame would mean that the
  // tunnel is still alive.
  EXPECT_TRUE(!end || !end->has_value()) << "the tunnel outlived the unplug";
  auto after = testing::run_until_done(io, list_usb_devices(sim.address));
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->empty());

  // The end of its stdin stops it.
  sim.process.close_stdin();
  auto status = sim.process.wait(10s);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(*status, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, UsbMuxSimProcess, ::testing::Values("xml", "binary"),
                         [](const auto& info) { return std::string(info.param); });

TEST(UsbMuxSimProcess, RefusesABadCommandLine) {
  platform::ChildProcessOptions options;
  // The process is started directly, not through start_sim, because it is expected to exit with
  // status 2 instead of listening.
  options.argv = {std::string(TESSALINE_BIN_DIR) + "/usbmux-sim", "--reply-format", "json"};
  auto process = ChildProcess::start(std::move(options));
  ASSERT_TRUE(process);
  auto status = process->wait(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 2);
}

} // namespace
} // namespace tessaline::usb
