#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/records/control_request.hpp"
#include "app/shell/foreground_app.hpp"
#include "app/shell/status_file.hpp"
#include "platform/child_process.hpp"
#include "support/clock.hpp"
#include "tests/support/cabled_ipad.hpp"
#include "tests/support/file_events.hpp"
#include "tests/support/receiver_e2e.hpp"
#include "tests/support/receiver_installation.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/support/window_stand_in.hpp"

namespace tessaline {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using testing::read_file;
using testing::read_status;
using testing::start_receiver;
using testing::status_holds;
using testing::write_request;

// The cabled iPad shows in status.json while it is attached and goes with its cable; the settings window is told
// of the first status of the run and of each change of `connected`, and of nothing else.
TEST(ReceiverStatusAndControl, CableAttachmentAndSettingsNotices) {
  testing::PrivateSession session;
  const auto data_dir = session.home() / ".tessaline";
  const auto status_path = data_dir / "status.json";
  testing::WindowStandIn settings(shell::settings_window_class);

  auto cable = testing::start_cabled_ipad({"--usb"}, "ATTACH-IPAD-SERIAL");
  auto receiver = start_receiver(session, cable.mux_address);
  ASSERT_TRUE(receiver) << receiver.error().message;

  std::optional<nlohmann::json> status;
  ASSERT_TRUE(status_holds(
      status_path, status, [](const nlohmann::json& s) { return s["connected"] == true; }, {session.home(), data_dir},
      30s))
      << read_file(status_path) << read_file(data_dir / "tessaline.log");
  const auto& attached = (*status)["usbAttached"];
  ASSERT_TRUE(attached.is_object()) << status->dump();
  EXPECT_EQ(attached["id"].get<std::string>().size(), 64u);
  EXPECT_EQ(attached["id"].get<std::string>().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(attached["name"], "iPad (USB-C)");
  EXPECT_EQ(attached["state"], "connecting");
  EXPECT_EQ((*status)["usb_probing"], false);
  EXPECT_EQ((*status)["usb_error"], nullptr);
  // While the cable carries the connection the list holds the cable's own row at most, never a second one for it.
  const auto& discovered = (*status)["discovered_devices"];
  EXPECT_LE(discovered.size(), 1u) << status->dump();
  for (const auto& row : discovered) {
    EXPECT_EQ(row["id"], attached["id"]) << status->dump();
    EXPECT_EQ(row["wired"], true) << status->dump();
  }
  // The first status of the run, then the connection.
  EXPECT_EQ(settings.received(2, 20s), 2u);

  ASSERT_TRUE(cable.mux.write_stdin("unplug 1\n"));
  const auto unplugged = cable.mux.read_stdout_line(10s);
  ASSERT_TRUE(unplugged && *unplugged && **unplugged == "ok");
  ASSERT_TRUE(status_holds(
      status_path, status,
      [](const nlohmann::json& s) { return s["connected"] == false && s["usbAttached"].is_null(); }, {data_dir}, 20s))
      << read_file(status_path) << read_file(data_dir / "tessaline.log");
  EXPECT_EQ((*status)["usb_probing"], false);
  EXPECT_EQ((*status)["usb_error"], nullptr);
  EXPECT_EQ(settings.received(3, 20s), 3u);
  for (const auto& message : settings.messages())
    EXPECT_EQ(message, (std::array<std::uint64_t, 3>{shell::status_changed_message, 0, 0}));

  ASSERT_NO_FATAL_FAILURE(testing::stop_receiver(*receiver));
  EXPECT_EQ(settings.received(3, 0ms), 3u) << "the status file's removal is no change of connection";
}

// A receiver killed while it holds a claimed request leaves the ".processing" entry behind; the next run takes it
// up and carries it out, once. The request file is a pipe, so the first run provably stops between the claim and
// the end of its reading: its read waits for a writer, and the test only writes once the second run reads.
TEST(ReceiverStatusAndControl, RequestClaimedByAKilledReceiverIsCarriedOutByTheNextRun) {
  testing::PrivateSession session;
  const auto data_dir = session.home() / ".tessaline";
  const auto status_path = data_dir / "status.json";
  const auto folder = data_dir / "control";
  fs::create_directories(folder);
  fs::permissions(data_dir, fs::perms::owner_all);

  const auto now = static_cast<std::uint64_t>(system_clock().unix_millis());
  // A Wi-Fi id of a peer nobody stored is forgotten without a word; a Bluetooth id no paired iPad has is refused, and
  // the refusal shows the request was carried out.
  const std::string endpoint = "ble-id:bluetoothle#bluetoothle00:11:22:33:44:55-66:77:88:99:aa:bb";
  const records::ControlRequest request{records::RequestTime{now, std::nullopt},
                                        records::command::ForgetDevice{endpoint}};
  const auto name = records::control_request_file_name(now, static_cast<std::uint32_t>(::getpid()), 0);
  const fs::path waiting = folder / name;
  const fs::path claimed = fs::path(waiting).replace_extension(".processing");
  ASSERT_EQ(::mkfifo(waiting.c_str(), 0600), 0) << std::strerror(errno);

  // No multiplexer service listens on the first port; the cable stays idle.
  const std::string no_service = "127.0.0.1:1";
  auto first = start_receiver(session, no_service);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(testing::wait_for([&] { return fs::exists(claimed) && !fs::exists(waiting); }, {data_dir, folder}, 30s))
      << read_file(data_dir / "tessaline.log");
  first->kill();
  auto killed = first->wait(20s);
  ASSERT_TRUE(killed) << killed.error().message;
  EXPECT_EQ(*killed, 128 + SIGKILL);
  ASSERT_TRUE(fs::exists(claimed)) << "the claimed request outlives the receiver that claimed it";
  if (auto left = read_status(status_path)) {
    EXPECT_TRUE((*left)["forget_result"].is_null()) << "the first run never finished the request";
  }

  auto second = start_receiver(session, no_service);
  ASSERT_TRUE(second) << second.error().message;
  // The pipe opens for writing once the second run opens it for reading; checked again every 50 ms, as no file
  // changes then.
  int writer = -1;
  ASSERT_TRUE(testing::wait_for(
      [&] {
        writer = ::open(claimed.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
      },
      {data_dir}, 30s, 50ms))
      << read_file(data_dir / "tessaline.log");
  const std::string envelope = records::serialize_command_envelope(request);
  EXPECT_EQ(::write(writer, envelope.data(), envelope.size()), static_cast<ssize_t>(envelope.size()));
  ::close(writer);

  std::optional<nlohmann::json> status;
  ASSERT_TRUE(status_holds(
      status_path, status, [](const nlohmann::json& s) { return s["forget_result"].is_object(); }, {data_dir}, 20s))
      << read_file(status_path) << read_file(data_dir / "tessaline.log");
  EXPECT_EQ((*status)["forget_result"]["request"]["requested_at_unix_ms"], now);
  EXPECT_EQ((*status)["forget_result"]["error"], "no paired iPad has the endpoint " + endpoint);
  EXPECT_TRUE(fs::is_empty(folder)) << "nothing is left to take again";

  second->terminate();
  auto exit = second->wait(20s);
  ASSERT_TRUE(exit) << exit.error().message;
  EXPECT_EQ(*exit, 0);
  const std::string log = read_file(data_dir / "tessaline.log");
  const std::string forgot = "[control] failed to forget " + endpoint;
  std::size_t times = 0;
  for (auto at = log.find(forgot); at != std::string::npos; at = log.find(forgot, at + 1))
    ++times;
  EXPECT_EQ(times, 1u) << log;
}

// The receiver with a cabled iPad publishes its connection in status.json; a Settings request naming the revision it
// read there ends the cable session, and the same request made more than five minutes ago does nothing. The iPad
// stays on the cable, paused, until the user reconnects it.
TEST(ReceiverStatusAndControl, DisconnectRequestEndsTheCableSessionUntilReconnected) {
  testing::PrivateSession session;
  const auto data_dir = session.home() / ".tessaline";
  const auto status_path = data_dir / "status.json";

  auto cable = testing::start_cabled_ipad({"--usb"}, "STATUS-IPAD-SERIAL");
  const std::string& mux_address = cable.mux_address;

  auto receiver = start_receiver(session, mux_address);
  ASSERT_TRUE(receiver) << receiver.error().message;

  std::optional<nlohmann::json> status;
  const bool connected = status_holds(
      status_path, status, [](const nlohmann::json& s) { return s["connected"] == true; }, {session.home(), data_dir},
      30s);
  ASSERT_TRUE(connected) << read_file(status_path) << read_file(data_dir / "tessaline.log");
  EXPECT_EQ((*status)["transport"], "USB");
  ASSERT_TRUE((*status)["device_name"].is_string());
  // The cable's name for the iPad until the iPad's own DeviceInfo, which may already have come, names it.
  EXPECT_THAT((*status)["device_name"].get<std::string>(),
              ::testing::AnyOf("iPad (USB)", "12.9-inch iPad Pro (4th generation)"));
  EXPECT_TRUE((*status)["label"].get<std::string>().starts_with("Connected via USB \u2014 ")) << (*status)["label"];
  const auto revision = (*status)["connection_revision"].get<std::uint64_t>();

  const auto now = static_cast<std::uint64_t>(system_clock().unix_millis());
  const records::ControlCommand disconnect = records::command::DisconnectForRevision{revision};
  write_request(data_dir, {records::RequestTime{now - 300001, std::nullopt}, disconnect});
  ASSERT_TRUE(testing::wait_for(
      [&] {
        return read_file(data_dir / "tessaline.log").find("ignored a stale Settings command") != std::string::npos;
      },
      {data_dir, data_dir / "control"}, 20s))
      << read_file(data_dir / "tessaline.log");
  status = read_status(status_path);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["connected"], true) << "a stale request is not obeyed";

  write_request(data_dir, {records::RequestTime{now, std::nullopt}, disconnect});
  const bool disconnected = status_holds(
      status_path, status, [](const nlohmann::json& s) { return s["connected"] == false; }, {data_dir}, 20s);
  EXPECT_TRUE(disconnected) << read_file(status_path) << read_file(data_dir / "tessaline.log");
  EXPECT_TRUE(fs::is_empty(data_dir / "control"));
  // The iPad is still on the cable, its connection paused by the user.
  ASSERT_TRUE(status && (*status)["usbAttached"].is_object()) << read_file(status_path);
  EXPECT_EQ((*status)["usbAttached"]["state"], "disconnected");
  EXPECT_EQ((*status)["usb_probing"], false);
  EXPECT_EQ((*status)["label"], "Not connected");

  // Its wired row, as the settings window's Reconnect names it, brings the cable session back.
  std::optional<std::string> wired_id;
  for (const auto& device : (*status)["discovered_devices"])
    if (device["wired"] == true && device["wiredState"] == "disconnected")
      wired_id = device["id"].get<std::string>();
  ASSERT_TRUE(wired_id) << status->dump();
  const records::ControlCommand reconnect =
      records::command::SelectForRevision{*wired_id, (*status)["connection_revision"].get<std::uint64_t>()};
  write_request(data_dir, {records::RequestTime{now, std::nullopt}, reconnect});
  const bool reconnected = status_holds(
      status_path, status, [](const nlohmann::json& s) { return s["connected"] == true; }, {data_dir}, 20s);
  EXPECT_TRUE(reconnected) << read_file(status_path) << read_file(data_dir / "tessaline.log");
  EXPECT_EQ((*status)["transport"], "USB");

  ASSERT_NO_FATAL_FAILURE(testing::stop_receiver(*receiver));
  EXPECT_FALSE(fs::exists(status_path)) << "the receiver removes its status on the way out";
}

} // namespace
} // namespace tessaline
