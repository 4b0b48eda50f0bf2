#include "app/tray/tray_loop.hpp"

#include <csignal>
#include <fstream>
#include <limits>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/tray/embedded_icon.hpp"
#include "platform/tray_host.hpp"
#include "platform/window_messages.hpp"
#include "support/crypto/sha256.hpp"
#include "support/hex.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::tray {
namespace {

using namespace std::chrono_literals;

// The menu entry with this id in a tray dump (null when there is none).
nlohmann::json entry(const nlohmann::json& dump, std::string_view id) {
  for (const auto& item : dump["menu"])
    if (item["id"] == id)
      return item;
  return nullptr;
}

// The real headless tray in a private runtime folder, its loop on a thread of its own, driven the way another
// program would: over tray.sock and window messages.
class TrayLoopTest : public ::testing::Test {
protected:
  void start(bool open_settings = false, std::optional<update::ActiveUpdateJob> job = std::nullopt,
             std::optional<core::TrayBarrier> barrier = std::nullopt) {
    auto host = platform::create_tray_host(listener_window_class);
    ASSERT_TRUE(host) << host.error().message;
    host_ = std::move(*host);
    auto [commands, receiver] = core::make_command_channel();
    commands_ = std::move(receiver);
    auto [power, power_receiver] = channels::watch(core::PowerSessionState{});
    power_ = std::move(power_receiver);
    TrayInputs inputs{status_,        std::move(commands), open_settings,
                      std::move(job), std::move(barrier),  std::move(power)};
    loop_ = std::thread(
        [this, inputs = std::move(inputs)]() mutable { result_ = run_tray(*host_, std::move(inputs), opener_, 50ms); });
  }

  Result<TrayOutcome> finish() {
    loop_.join();
    return result_;
  }

  std::string ask(std::string_view request) {
    auto answer = platform::ask_tray(request, 5s);
    return answer ? *answer : "failed: " + answer.error().message;
  }

  void post(std::uint64_t message, std::uint64_t wparam = 0) {
    auto posted = platform::post_window_message(listener_window_class, {message, wparam, 0});
    ASSERT_TRUE(posted && *posted);
  }

  std::vector<std::size_t> received_kinds() {
    std::vector<std::size_t> kinds;
    while (auto command = commands_->try_recv())
      kinds.push_back(command->variant.index());
    return kinds;
  }

  testing::PrivateSession session_;
  std::shared_ptr<records::SharedStatus> status_ = std::make_shared<records::SharedStatus>();
  std::vector<std::vector<std::string>> opened_;
  std::optional<std::string> opener_error_;
  SettingsOpener opener_ = [this](const std::vector<std::string>& arguments) -> Result<void> {
    opened_.push_back(arguments);
    if (opener_error_)
      return fail("{}", *opener_error_);
    return {};
  };
  std::unique_ptr<platform::TrayHost> host_;
  std::optional<core::CommandReceiver> commands_;
  std::optional<core::PowerSessionReceiver> power_;
  std::thread loop_;
  Result<TrayOutcome> result_ = fail("loop did not run");
};

TEST_F(TrayLoopTest, MenuClicksAndListenerMessagesBecomeCommands) {
  start();
  auto dump = nlohmann::json::parse(ask("dump"));
  EXPECT_EQ(dump["tooltip"], "Tessaline: no iPad connected");
  ASSERT_EQ(dump["menu"].size(), 5u);
  EXPECT_EQ(entry(dump, "pencil-absolute")["checked"], true);
  EXPECT_EQ(entry(dump, "connect")["enabled"], true);

  EXPECT_EQ(ask("click pencil-relative"), "ok");
  post(platform::wm_displaychange);
  post(platform::wm_dpichanged);
  post(platform::wm_wininichange);
  post(control_inbox_message);
  post(0x0400); // a message the listener does not handle
  post(platform::wm_wtssession_change, 7);
  post(platform::wm_powerbroadcast, 4);
  post(platform::wm_powerbroadcast, 18);
  dump = nlohmann::json::parse(ask("dump")); // answered after every message above was handled
  EXPECT_EQ(entry(dump, "pencil-relative")["checked"], true);
  EXPECT_EQ(entry(dump, "pencil-absolute")["checked"], false);
  EXPECT_EQ(ask("click quit"), "ok");

  auto result = finish();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(std::holds_alternative<EndedWithoutRelease>(*result));
  // SetPencilMode, DisplayChanged three times, ControlInbox.
  EXPECT_EQ(received_kinds(), (std::vector<std::size_t>{2, 3, 3, 3, 4}));
  EXPECT_EQ((core::PowerSessionState{1, true, false}), power_->borrow());
  auto status = records::lock_status(*status_);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)->pencil_mapping, config::PencilMapping::Relative);
}

TEST_F(TrayLoopTest, DumpNamesTheEmbeddedIconBySizeAndDigest) {
  start();
  const auto icon = nlohmann::json::parse(ask("dump"))["icon"];
  EXPECT_EQ(icon["width"], 256);
  EXPECT_EQ(icon["height"], 256);
  EXPECT_EQ(icon["bytes"], 262'144);
  EXPECT_EQ(icon["sha256"], hex_encode(crypto::sha256(decode_embedded_icon().rgba)));
  EXPECT_EQ(ask("click quit"), "ok");
  ASSERT_TRUE(finish());
}

TEST_F(TrayLoopTest, SetPencilModeCarriesTheChosenMode) {
  start();
  EXPECT_EQ(ask("click pencil-relative"), "ok");
  EXPECT_EQ(ask("click pencil-absolute"), "ok");
  EXPECT_EQ(ask("click quit"), "ok");
  ASSERT_TRUE(finish());
  std::vector<config::PencilMapping> modes;
  while (auto command = commands_->try_recv())
    modes.push_back(std::get<core::CoordinatorCommand::SetPencilMode>(command->variant).mode);
  EXPECT_EQ(modes, (std::vector{config::PencilMapping::Relative, config::PencilMapping::Absolute}));
}

TEST_F(TrayLoopTest, ConnectEntriesCarryTheRequestTimeAndTheChosenIPad) {
  records::DeviceEntry ipad;
  ipad.id = "ble:A1B2C3D4E5F6";
  ipad.name = "Studio iPad";
  ipad.trusted = true;
  if (auto status = records::lock_status(*status_)) {
    (*status)->paired_devices = {ipad};
    (*status)->discovered_devices = {ipad}; // listed once
  }
  start();
  auto dump = nlohmann::json::parse(ask("dump"));
  EXPECT_EQ(dump["menu"].size(), 6u);
  EXPECT_EQ(entry(dump, "connect:ble:A1B2C3D4E5F6")["label"], "Connect to Studio iPad");
  EXPECT_EQ(ask("click connect:ble:A1B2C3D4E5F6"), "ok");
  EXPECT_EQ(ask("click connect"), "ok");
  EXPECT_EQ(ask("click quit"), "ok");
  ASSERT_TRUE(finish());
  auto chosen = commands_->try_recv();
  ASSERT_TRUE(chosen);
  const auto& with_device = std::get<core::CoordinatorCommand::TrayConnect>(chosen->variant);
  EXPECT_EQ(with_device.device, ipad);
  EXPECT_GT(with_device.time.requested_at_unix_ms, 1'700'000'000'000u);
  auto plain = commands_->try_recv();
  ASSERT_TRUE(plain);
  const auto& without_device = std::get<core::CoordinatorCommand::TrayConnect>(plain->variant);
  EXPECT_EQ(without_device.device, std::nullopt);
  EXPECT_GE(without_device.time.requested_at_unix_ms, with_device.time.requested_at_unix_ms);
}

TEST_F(TrayLoopTest, UnknownRequestsAreRefusedAndChangeNothing) {
  start();
  EXPECT_EQ(ask("click nothing-like-this"), "error: no enabled menu entry nothing-like-this");
  EXPECT_EQ(ask("quit"), "error: unknown request");
  EXPECT_EQ(ask("click quit"), "ok");
  ASSERT_TRUE(finish());
  EXPECT_TRUE(received_kinds().empty());
}

TEST_F(TrayLoopTest, FirstRunOpensSettingsAndAMissingProgramIsOnlyLogged) {
  opener_error_ = "no such program";
  testing::LogCapture log;
  start(true);
  EXPECT_EQ(ask("click settings"), "ok");
  EXPECT_EQ(ask("click quit"), "ok");
  ASSERT_TRUE(finish());
  EXPECT_EQ(opened_, (std::vector<std::vector<std::string>>{{}, {"--general"}}));
  const auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "warning [settings] could not open Settings: no such program"), 2);
}

TEST_F(TrayLoopTest, TerminationSignalIsTheTraysQuit) {
  start();
  EXPECT_NE(ask("dump"), ""); // the loop runs
  std::raise(SIGTERM);
  auto result = finish();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(std::holds_alternative<EndedWithoutRelease>(*result));
}

TEST_F(TrayLoopTest, CommandsIntoAClosedChannelAreDropped) {
  start();
  commands_.reset(); // the coordinator has ended
  EXPECT_EQ(ask("click pencil-relative"), "ok");
  post(platform::wm_displaychange);
  EXPECT_EQ(ask("click quit"), "ok");
  EXPECT_TRUE(finish());
}

TEST_F(TrayLoopTest, UpdateJobWithoutBarrierFails) {
  start(false, update::ActiveUpdateJob{"/jobs/1", "job-1", "token"});
  auto result = finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "missing coordinator startup barrier");
}

TEST_F(TrayLoopTest, UpdateRestartCommitsOnceTheCoordinatorFinishedItsStartUp) {
  auto barrier = core::make_update_startup_barrier();
  ASSERT_EQ(barrier.coordinator.startup_finished.try_send(core::Signal{}), channels::TrySend::Sent);
  start(false, update::ActiveUpdateJob{"/jobs/1", "job-1", "token"}, std::move(barrier.tray));
  EXPECT_EQ(ask("click quit"), "ok"); // the loop runs once the commitment is sent
  ASSERT_TRUE(finish());
  EXPECT_TRUE(barrier.coordinator.commitment.try_recv());
}

TEST(TrayHost, RefusesAPictureItsPixelsDoNotFill) {
  testing::PrivateSession session;
  auto host = platform::create_tray_host(listener_window_class);
  ASSERT_TRUE(host) << host.error().message;
  const struct {
    std::size_t bytes;
    std::uint32_t width, height;
    bool accepted;
  } cases[] = {{16, 2, 2, true}, {15, 2, 2, false}, {20, 2, 2, false}, {0, 0, 0, false}, {0, 0, 5, false}};
  for (const auto& c : cases) {
    const auto shown = (*host)->set_icon({std::vector<std::uint8_t>(c.bytes, 1), c.width, c.height});
    EXPECT_EQ(shown.has_value(), c.accepted) << c.bytes << " bytes for " << c.width << "x" << c.height;
  }
}

TEST(TrayHost, OnlyOneTrayPerRuntimeFolderAndNoneAfterIt) {
  testing::PrivateSession session;
  {
    auto first = platform::create_tray_host(listener_window_class);
    ASSERT_TRUE(first);
    EXPECT_TRUE(platform::window_exists(listener_window_class));
    auto second = platform::create_tray_host(listener_window_class);
    EXPECT_FALSE(second);
  }
  EXPECT_FALSE(platform::window_exists(listener_window_class));
  auto posted = platform::post_window_message(listener_window_class, {platform::wm_displaychange, 0, 0});
  ASSERT_TRUE(posted);
  EXPECT_FALSE(*posted);
  EXPECT_FALSE(platform::ask_tray("dump", 1s));
}

TEST(TrayHost, FilesLeftByAKilledReceiverAreTakenOver) {
  testing::PrivateSession session;
  const auto folder = session.runtime() / "tessaline";
  std::filesystem::create_directories(folder);
  for (const auto* name : {"tray.sock", "TessalineDisplayChangeListener.sock"})
    std::ofstream(folder / name) << "stale";
  auto host = platform::create_tray_host(listener_window_class);
  ASSERT_TRUE(host) << host.error().message;
  EXPECT_TRUE(platform::window_exists(listener_window_class));
}

TEST(TrayView, TooltipTellsTheConnection) {
  records::StatusRecord status;
  status.connected = true;
  status.transport = records::TransportKind::Usb;
  status.device_info = protocol::DeviceInfo{"iPad13,4", 256, "17.1", 0.8f, true};
  EXPECT_EQ(tray_view(status).tooltip, "iPad via USB-C, battery 80% ⚡");
  status.device_info->is_charging = false;
  EXPECT_EQ(tray_view(status).tooltip, "iPad via USB-C, battery 80%");
}

TEST(TrayView, TooltipShowsOnlyALevelFromZeroToOne) {
  records::StatusRecord status;
  status.connected = true;
  status.transport = records::TransportKind::Usb;
  status.device_info = protocol::DeviceInfo{"iPad13,4", 256, "17.1", 0.0f, true};
  const struct {
    float level;
    const char* tooltip;
  } cases[] = {
      {0.0f, "iPad via USB-C, battery 0% ⚡"},
      {1.0f, "iPad via USB-C, battery 100% ⚡"},
      {-1.0f, "iPad via USB-C"}, // the iPad's "unknown"
      {1.5f, "iPad via USB-C"},
      {std::numeric_limits<float>::infinity(), "iPad via USB-C"},
      {std::numeric_limits<float>::quiet_NaN(), "iPad via USB-C"},
  };
  for (const auto& c : cases) {
    status.device_info->battery_level = c.level;
    EXPECT_EQ(tray_view(status).tooltip, c.tooltip) << c.level;
  }
}

} // namespace
} // namespace tessaline::tray
