// The settings window's backend against the running receiver: the status its poll thread brings in, and what its
// page actions make the receiver do with a cabled iPad.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/bin/settings/backend_actions.hpp"
#include "app/bin/settings/backend_status.hpp"
#include "app/bin/settings/device_token.hpp"
#include "app/bin/settings/native_backend.hpp"
#include "app/bin/settings/status_poll.hpp"
#include "app/records/status_line.hpp"
#include "platform/tray_host.hpp"
#include "tests/support/cabled_ipad.hpp"
#include "tests/support/file_events.hpp"
#include "tests/support/receiver_e2e.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::settings_app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::read_file;

// The test thread plays the UI loop: the poll thread puts a status in the slot and announces it
// with StatusReady, follow hands the event to apply_status, and the checks read backend.state().
TEST(SettingsBackendWithTheReceiver, FollowsTheCabledIpadAndDisconnectsAndReconnectsIt) {
  testing::PrivateSession session;
  const auto data_dir = session.home() / ".tessaline";
  const auto status_path = data_dir / "status.json";
  const auto log = data_dir / "tessaline.log";

  auto cable = testing::start_cabled_ipad({"--usb"}, "BACKEND-IPAD-SERIAL");
  auto receiver = testing::start_receiver(session, cable.mux_address);
  ASSERT_TRUE(receiver) << receiver.error().message;

  // The real poll thread, the real backend, and the UI loop's side of both played here.
  auto native = default_native_backend_services();
  // Backend and poll thread have to share this one slot; with two, an announced status would never
  // reach the backend.
  auto slot = std::make_shared<StatusSlot>();
  NativeBackend backend(native, slot, init_backend(native.backend));
  // No window exists to wake, so the callback just returns true and follow drains the channel
  // itself.
  auto [sender, events] = make_ui_event_channel([](const platform::WindowMessage&) { return true; });
  UiState ui{.backend = nullptr,
             .sender = sender,
             .last_snapshot = nullptr,
             .webview = nullptr,
             .last_wallpaper_display = std::nullopt,
             .show_error_box = {}};
  auto [wake, wake_receiver] = channels::unbounded<PollWake>();
  auto poll = start_status_poll(default_status_poll_services(), slot, sender, std::move(wake_receiver));

  // Every status the poll announced, applied as the UI loop applies it, until `holds`.
  auto follow = [&](const std::function<bool(const BackendState&)>& holds) {
    // The events arrive in memory and not as file changes, so the wait gets a 100ms interval
    // besides the folders to watch.
    return testing::wait_for(
        [&] {
          // Drains everything queued before judging: with three StatusReady events waiting,
          // apply_status runs three times and holds sees only the last state.
          while (auto event = events.try_recv()) {
            if (std::holds_alternative<StatusReady>(*event)) {
              EXPECT_TRUE(backend.apply_status(ui));
            }
          }
          return holds(backend.state());
        },
        {session.home(), data_dir}, 30s, 100ms);
  };
  auto connected = [](const BackendState& s) { return s.status && s.status->connected; };
  ASSERT_TRUE(follow(connected)) << read_file(status_path) << read_file(log);
  EXPECT_EQ(backend.state().status->transport, "USB");
  // The iPad describes itself soon after the link is up.
  ASSERT_TRUE(follow([](const BackendState& s) { return s.status && s.status->device_info; }))
      << read_file(status_path);
  EXPECT_EQ(backend.state().tablet_geometry.model,
            records::device_display_label(backend.state().status->device_info->model_identifier));
  EXPECT_NE(backend.state().tablet_geometry.model, "iPad") << "the outline follows the iPad that is connected";

  // Disconnect, named by the revision the page was shown.
  const auto revision = std::to_string(backend.state().status->connection_revision);
  auto disconnected = backend.handle_page_action(ui, PageMessage{"disconnect", json{{"id", revision}}});
  ASSERT_TRUE(disconnected) << disconnected.error().message;
  // Being disconnected is not enough: the status must also list the wired iPad as disconnected,
  // because the reconnect below needs that row's id.
  auto paused = [](const BackendState& s) {
    if (!s.status || s.status->connected)
      return false;
    for (const auto& device : s.status->discovered_devices)
      if (device.wired && device.wired_state == settings::UsbAttachedState::disconnected)
        return true;
    return false;
  };
  ASSERT_TRUE(follow(paused)) << read_file(status_path) << read_file(log);

  // Reconnect, named by the wired row's token.
  std::string wired_id;
  // follow(paused) returned on this same state and no event has been applied since, so a matching
  // row exists and wired_id gets its id.
  for (const auto& device : backend.state().status->discovered_devices)
    if (device.wired && device.wired_state == settings::UsbAttachedState::disconnected)
      wired_id = device.id;
  // The revision is read again and not reused from the disconnect, so that it and the row's id
  // come from one status.
  const auto token = device_token(backend.state().status->connection_revision, wired_id);
  auto reconnected = backend.handle_page_action(ui, PageMessage{"reconnect", json{{"id", token}}});
  ASSERT_TRUE(reconnected) << reconnected.error().message;
  ASSERT_TRUE(follow(connected)) << read_file(status_path) << read_file(log);
  EXPECT_EQ(backend.state().status->transport, "USB");

  { auto gone = std::move(wake); } // the loop's end
  // With wake destroyed the thread's channel is closed, which lets it end; join would otherwise
  // wait on a thread still polling.
  poll.join();
  ASSERT_NO_FATAL_FAILURE(testing::stop_receiver(*receiver));
}

TEST(SettingsBackendWithTheReceiver, TheTraysQuitAsksTheSettingsWindowToClose) {
  testing::PrivateSession session;
  const auto data_dir = session.home() / ".tessaline";
  auto cable = testing::start_cabled_ipad({"--usb"}, "QUIT-IPAD-SERIAL");
  auto receiver = testing::start_receiver(session, cable.mux_address);
  ASSERT_TRUE(receiver) << receiver.error().message;
  // The click below goes through the tray, which answers only once the receiver is up, so the test
  // waits for a first answer.
  ASSERT_TRUE(testing::wait_for([] { return platform::ask_tray("dump", 1s).has_value(); }, {}, 30s, 100ms));

  auto [sender, events] = make_ui_event_channel([](const platform::WindowMessage&) { return true; });
  auto [wake, wake_receiver] = channels::unbounded<PollWake>();
  auto poll = start_status_poll(default_status_poll_services(), std::make_shared<StatusSlot>(), sender,
                                std::move(wake_receiver));
  bool status_seen = false;
  bool quit = false;
  // try_recv removes events, so both flags latch: one set in an earlier call stays true.
  auto take_events = [&] {
    while (auto event = events.try_recv()) {
      status_seen = status_seen || std::holds_alternative<StatusReady>(*event);
      quit = quit || std::holds_alternative<QuitRequested>(*event);
    }
    return status_seen;
  };
  ASSERT_TRUE(testing::wait_for(take_events, {}, 10s, 50ms)); // the poll has looked at the event once
  EXPECT_FALSE(quit);

  auto clicked = platform::ask_tray("click quit", 5s);
  ASSERT_TRUE(clicked) << clicked.error().message;
  EXPECT_EQ(*clicked, "ok");
  // status_seen is already true, so the result of take_events would end the wait at once; the
  // comma runs it for its flags and returns quit.
  EXPECT_TRUE(testing::wait_for([&] { return take_events(), quit; }, {}, 10s, 50ms))
      << read_file(data_dir / "tessaline.log");
  if (!quit) {
    auto gone = std::move(wake); // a poll that missed the quit must still end
  }
  // After a seen quit, wake is still alive here, so the join returns only if the quit itself ended
  // the poll thread.
  poll.join();
  // No stop_receiver here: the click alone has to end the receiver, with exit code 0.
  auto exit = receiver->wait(20s);
  ASSERT_TRUE(exit);
  EXPECT_EQ(*exit, 0);
}

} // namespace
} // namespace tessaline::settings_app
