// Our client against Debian's real multiplexer service, run in a private mount namespace so its socket
// (/var/run/usbmuxd) is a file in a folder of this test, and bridged to loopback TCP with socat.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "platform/child_process.hpp"
#include "tests/transport/usb/usb_test_support.hpp"
#include "transport/usb/usbmux_client.hpp"

namespace tessaline::usb {
namespace {

using namespace std::chrono_literals;
using platform::ChildProcess;
using platform::ChildProcessOptions;

// The shell line run inside the namespace: /run (where /var/run points) becomes the test's folder.
constexpr const char* bind_run_folder = "mount --bind \"$0\" /run && exec \"$@\"";

Result<ChildProcess> start_in_namespace(const std::filesystem::path& run_folder, std::vector<std::string> command) {
  ChildProcessOptions options;
  options.argv = {"unshare", "--mount", "--propagation", "private", "sh", "-c", bind_run_folder, run_folder.string()};
  options.argv.insert(options.argv.end(), command.begin(), command.end());
  options.pipe_stderr = true;
  return ChildProcess::start(std::move(options));
}

// Reads stderr lines until one holds `marker`; false when the program ended or went quiet first.
bool wait_for_line(ChildProcess& child, std::string_view marker, std::string& seen) {
  for (;;) {
    auto line = child.read_stderr_line(10s);
    if (!line || !*line)
      return false;
    seen += **line + "\n";
    if ((*line)->find(marker) != std::string::npos)
      return true;
  }
}

std::uint16_t free_loopback_port() {
  asio::io_context io;
  auto listener = testing::make_listener(io);
  return listener.local_endpoint().port();
}

TEST(RealUsbmuxd, ListsNoDeviceAndRefusesAConnect) {
  testing::TempDir run_folder;
  {
    auto probe = start_in_namespace(run_folder.path(), {"true"});
    ASSERT_TRUE(probe) << probe.error().message;
    auto status = probe->wait(30s);
    ASSERT_TRUE(status) << status.error().message;
    if (*status != 0) {
      std::string why;
      for (auto line = probe->read_stderr_line(1s); line && *line; line = probe->read_stderr_line(1s))
        why += **line;
      GTEST_SKIP() << "a private mount namespace cannot be made here (unshare --mount with a bind mount of /run "
                      "exited with "
                   << *status << ": " << why << "); the real usbmuxd needs one so its socket stays private";
    }
  }

  auto usbmuxd = start_in_namespace(run_folder.path(), {"usbmuxd", "--foreground", "--user", "root"});
  ASSERT_TRUE(usbmuxd) << usbmuxd.error().message;
  std::string usbmuxd_log;
  ASSERT_TRUE(wait_for_line(*usbmuxd, "Initialization complete", usbmuxd_log)) << usbmuxd_log;
  ASSERT_TRUE(std::filesystem::exists(run_folder.path() / "usbmuxd"));

  const std::uint16_t port = free_loopback_port();
  ChildProcessOptions bridge_options;
  bridge_options.argv = {"socat", "-d", "-d", fmt::format("TCP-LISTEN:{},bind=127.0.0.1,reuseaddr,fork", port),
                         "UNIX-CONNECT:" + (run_folder.path() / "usbmuxd").string()};
  bridge_options.pipe_stderr = true;
  auto bridge = ChildProcess::start(std::move(bridge_options));
  ASSERT_TRUE(bridge) << bridge.error().message;
  std::string bridge_log;
  ASSERT_TRUE(wait_for_line(*bridge, "listening on", bridge_log)) << bridge_log;

  const asio::ip::tcp::endpoint service(asio::ip::address_v4::loopback(), port);
  asio::io_context io;
  auto listed = testing::run_until_done(io, list_usb_devices(service));
  ASSERT_TRUE(listed) << listed.error().display();
  EXPECT_TRUE(listed->empty());

  auto tunnel = testing::run_until_done(io, connect_usb_tunnel(service, 1));
  ASSERT_FALSE(tunnel);
  EXPECT_EQ(tunnel.error().kind, UsbErrorKind::UsbMuxConnect);
  // The service's answer for a device it does not know.
  EXPECT_EQ(tunnel.error().display(), "USB tunnel rejected with result 2");

  bridge->terminate();
  EXPECT_TRUE(bridge->wait(10s));
  usbmuxd->terminate();
  auto usbmuxd_status = usbmuxd->wait(10s);
  ASSERT_TRUE(usbmuxd_status) << usbmuxd_status.error().message;
  EXPECT_EQ(*usbmuxd_status, 0);
}

} // namespace
} // namespace tessaline::usb
