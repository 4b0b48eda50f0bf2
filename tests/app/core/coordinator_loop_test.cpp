#include <fstream>

#include <gtest/gtest.h>

#include "tests/app/core/coordinator_harness.hpp"
#include "tests/support/log_capture.hpp"

namespace tessaline::core {
namespace {

using protocol::EventType;
using testing::CoordinatorRig;

bool is_up(const platform::PenFrame& frame) { return (frame.pointer_flags & platform::POINTER_FLAG_UP) != 0; }
bool is_down(const platform::PenFrame& frame) { return (frame.pointer_flags & platform::POINTER_FLAG_DOWN) != 0; }

TEST(CoordinatorLoop, UsbStrokeLandsAndTheStatusShowsTheIpad) {
  CoordinatorRig rig;
  rig.start();
  ASSERT_TRUE(CoordinatorRig::eventually([&] { return rig.usb->has_sink(); }));
  rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  rig.usb_event(CoordinatorRig::pen(EventType::TipDown, 0.5F, 0.5F));
  rig.usb_event(CoordinatorRig::pen(EventType::Move, 0.25F, 0.25F));
  rig.usb_event(CoordinatorRig::pen(EventType::TipUp, 0.25F, 0.25F));
  ASSERT_TRUE(CoordinatorRig::eventually([&] {
    const auto frames = rig.pen_frames();
    return !frames.empty() && is_up(frames.back());
  }));
  const auto frames = rig.pen_frames();
  const auto down = std::find_if(frames.begin(), frames.end(), is_down);
  ASSERT_NE(down, frames.end());
  const auto expected = injector::map_absolute(injector::Mapping{{}, {}, {0, 0, 1920, 1080}}, 0.5, 0.5);
  EXPECT_EQ(down->x, expected->x);
  EXPECT_EQ(down->y, expected->y);
  EXPECT_GT(down->pressure, 0u);
  const auto status = rig.status_copy();
  EXPECT_TRUE(status.connected);
  EXPECT_EQ(status.device_name, "iPad (USB)");
  EXPECT_EQ(status.transport, TransportKind::Usb);
  // The active area went to the iPad when it connected.
  EXPECT_FALSE(rig.usb->published.empty());
  ASSERT_TRUE(rig.shut_down());
  EXPECT_TRUE(rig.acknowledged);
}

TEST(CoordinatorLoop, ShutdownMidStrokeLiftsThePenBeforeAnyTransportStops) {
  CoordinatorRig rig;
  rig.start();
  ASSERT_TRUE(CoordinatorRig::eventually([&] { return rig.usb->has_sink(); }));
  rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  rig.usb_event(CoordinatorRig::pen(EventType::TipDown, 0.5F, 0.5F));
  rig.usb_event(CoordinatorRig::pen(EventType::Move, 0.6F, 0.5F));
  ASSERT_TRUE(CoordinatorRig::eventually([&] {
    const auto frames = rig.pen_frames();
    return frames.size() >= 2 && !is_up(frames.back());
  }));
  ASSERT_TRUE(rig.shut_down());
  EXPECT_TRUE(rig.acknowledged);

  const auto frames = rig.pen_frames();
  ASSERT_FALSE(frames.empty());
  const auto up = std::find_if(frames.begin(), frames.end(), is_up);
  ASSERT_NE(up, frames.end()) << "the cut stroke was never lifted";
  EXPECT_EQ(rig.desktop->live_pen_devices(), 0u);

  // Everything the desktop received was already there when the cable transport stopped, and the links stopped in
  // order: USB, then Bluetooth.
  const auto entries = rig.timeline->entries();
  const auto records = rig.desktop->records().size();
  EXPECT_NE(rig.timeline->index_of("usb stop after " + std::to_string(records) + " inputs"), -1);
  EXPECT_LT(rig.timeline->index_of("usb stop"), rig.timeline->index_of("bluetooth stop"));
  std::lock_guard hold(rig.snapshot->mutex);
  EXPECT_TRUE(rig.snapshot->removed);
}

TEST(CoordinatorLoop, UsbStartFailureEndsTheCoordinatorWithItsError) {
  CoordinatorRig rig;
  rig.usb->start_error = "usbmuxd unreachable";
  rig.start();
  const auto result = rig.wait_result();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "usbmuxd unreachable");
}

TEST(CoordinatorLoop, UpdateRestartWithoutCommitmentKeepsInputOff) {
  CoordinatorRig rig;
  auto barrier = make_update_startup_barrier();
  rig.start(std::move(barrier.coordinator));
  const auto result = rig.wait_result();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "update startup was not committed; input stayed suspended");
  EXPECT_TRUE(barrier.tray.startup_finished.try_recv().has_value());
  EXPECT_NE(rig.timeline->index_of("usb stop"), -1);
  std::lock_guard hold(rig.snapshot->mutex);
  EXPECT_TRUE(rig.snapshot->removed);
}

TEST(CoordinatorLoop, UpdateRestartWithCommitmentRuns) {
  CoordinatorRig rig;
  auto barrier = make_update_startup_barrier();
  ASSERT_EQ(barrier.tray.commitment.try_send(Signal{}), channels::TrySend::Sent);
  rig.start(std::move(barrier.coordinator));
  ASSERT_TRUE(CoordinatorRig::eventually([&] { return rig.usb->has_sink(); }));
  rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  ASSERT_TRUE(CoordinatorRig::eventually([&] { return rig.status_copy().connected; }));
  EXPECT_TRUE(rig.shut_down());
}

TEST(CoordinatorLoop, WithoutATrustStorePathTrustLastsForThisRunAndUsbStillWorks) {
  ::tessaline::testing::LogCapture log;
  CoordinatorRig rig;
  rig.trust_path_result = Error{"USERPROFILE is unavailable"};
  rig.start();
  ASSERT_TRUE(CoordinatorRig::eventually([&] { return rig.usb->has_sink(); }));
  rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  ASSERT_TRUE(CoordinatorRig::eventually([&] { return rig.status_copy().connected; }));
  ASSERT_TRUE(rig.shut_down());
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "warning [trust] persistent Bluetooth trust is unavailable; USB remains active and Bluetooth "
                      "trust will last only for this run: USERPROFILE is unavailable"),
            lines.end());
  EXPECT_FALSE(std::filesystem::exists(rig.trust_path));
}

TEST(CoordinatorLoop, DisplayChangeWhileThePenIsDownLiftsItFirst) {
  ::tessaline::testing::LogCapture log;
  CoordinatorRig rig;
  rig.start();
  ASSERT_TRUE(CoordinatorRig::eventually([&] { return rig.usb->has_sink(); }));
  rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  rig.usb_event(CoordinatorRig::pen(EventType::TipDown, 0.5F, 0.5F));
  ASSERT_TRUE(CoordinatorRig::eventually([&] { return !rig.pen_frames().empty(); }));
  const auto before = rig.pen_frames().size();
  {
    std::lock_guard hold(rig.displays->mutex);
    rig.displays->rects = {{0, 0, 2560, 1440}};
  }
  rig.desktop->set_virtual_screen({0, 0, 2560, 1440});
  rig.send(CoordinatorCommand{CoordinatorCommand::DisplayChanged{}});
  ASSERT_TRUE(CoordinatorRig::eventually([&] { return rig.pen_frames().size() > before; }));
  const auto frames = rig.pen_frames();
  EXPECT_TRUE(is_up(frames[before])) << "the first input after the change must lift the pen";
  // A new stroke maps onto the new display.
  rig.usb_event(CoordinatorRig::pen(EventType::TipDown, 1.0F, 1.0F));
  ASSERT_TRUE(CoordinatorRig::eventually([&] {
    const auto all = rig.pen_frames();
    return std::count_if(all.begin(), all.end(), is_down) == 2;
  }));
  const auto all = rig.pen_frames();
  const auto second = std::find_if(std::find_if(all.begin(), all.end(), is_down) + 1, all.end(), is_down);
  EXPECT_EQ(second->x, 2559);
  EXPECT_EQ(second->y, 1439);
  ASSERT_TRUE(rig.shut_down());
  const auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "info [display] immediate display/DPI change applied; input "
                       "mapping rebuilt"),
            1);
}

TEST(CoordinatorLoop, ControlInboxMakesTheSlowTickComeAtOnce) {
  CoordinatorRig rig;
  rig.timings.slow_tick = std::chrono::seconds(30);
  rig.start();
  // The first slow tick is due at start.
  ASSERT_TRUE(CoordinatorRig::eventually([&] { return rig.inbox_polls->load() == 1; }));
  rig.send(CoordinatorCommand{CoordinatorCommand::ControlInbox{}});
  EXPECT_TRUE(CoordinatorRig::eventually([&] { return rig.inbox_polls->load() == 2; }));
  ASSERT_TRUE(rig.shut_down());
}

TEST(CoordinatorLoop, DisplayTickReEnumeratesTheDisplays) {
  CoordinatorRig rig;
  rig.start();
  ASSERT_TRUE(CoordinatorRig::eventually([&] {
    std::lock_guard hold(rig.displays->mutex);
    return rig.displays->reads >= 3; // start-up, then two ticks
  }));
  ASSERT_TRUE(rig.shut_down());
}

TEST(CoordinatorLoop, PencilModeInForceOnlyWritesTheStatus) {
  ::tessaline::testing::LogCapture log;
  CoordinatorRig rig;
  rig.config.pencil_mapping = config::PencilMapping::Absolute;
  {
    auto guard = lock_status(*rig.status);
    (*guard)->pencil_mapping = config::PencilMapping::Relative;
  }
  rig.start();
  rig.send(CoordinatorCommand{CoordinatorCommand::SetPencilMode{config::PencilMapping::Absolute}});
  ASSERT_TRUE(
      CoordinatorRig::eventually([&] { return rig.status_copy().pencil_mapping == config::PencilMapping::Absolute; }));
  rig.send(CoordinatorCommand{CoordinatorCommand::SetPencilMode{config::PencilMapping::Relative}});
  ASSERT_TRUE(
      CoordinatorRig::eventually([&] { return rig.status_copy().pencil_mapping == config::PencilMapping::Relative; }));
  ASSERT_TRUE(rig.shut_down());
  const auto lines = log.lines();
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& line) { return line.find("[tray] switched Pencil mode") != line.npos; }),
      1);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "info [tray] switched Pencil mode → Relative"), lines.end());
}

TEST(CoordinatorLoop, TwoTrayConnectsBeforeTheLoopActsCarryOutOnlyTheSecond) {
  CoordinatorRig rig;
  rig.timings.fast_tick = std::chrono::milliseconds(200);
  DeviceEntry first;
  first.id = "ble:first";
  DeviceEntry second;
  second.id = "ble:second";
  rig.send(CoordinatorCommand{CoordinatorCommand::TrayConnect{shell::RequestTime{}, first}});
  rig.send(CoordinatorCommand{CoordinatorCommand::TrayConnect{shell::RequestTime{}, second}});
  rig.start();
  ASSERT_TRUE(CoordinatorRig::eventually([&] { return rig.timeline->index_of("bluetooth select ble:second") != -1; }));
  ASSERT_TRUE(rig.shut_down());
  EXPECT_EQ(rig.timeline->index_of("bluetooth select ble:first"), -1);
}

TEST(CoordinatorLoop, StopUsbStopsTheCableAndTheLoopGoesOn) {
  CoordinatorRig rig;
  rig.start();
  ASSERT_TRUE(CoordinatorRig::eventually([&] { return rig.usb->has_sink(); }));
  rig.send(CoordinatorCommand{CoordinatorCommand::StopUsb{}});
  ASSERT_TRUE(CoordinatorRig::eventually([&] { return rig.timeline->index_of("usb stop") != -1; }));
  rig.send(CoordinatorCommand{CoordinatorCommand::SetPencilMode{config::PencilMapping::Relative}});
  ASSERT_TRUE(
      CoordinatorRig::eventually([&] { return rig.status_copy().pencil_mapping == config::PencilMapping::Relative; }));
  ASSERT_TRUE(rig.shut_down());
  const auto entries = rig.timeline->entries();
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "usb stop"), 1) << "the cable is stopped once";
}

} // namespace
} // namespace tessaline::core

namespace tessaline::core {
namespace {

TEST(CoordinatorLoop, ShutdownWhileAFingerDrawsReleasesTheButtonBeforeAnyTransportStops) {
  CoordinatorRig rig;
  rig.config.draw_clutch_enabled = true;
  rig.config.draw_clutch_key = "LeftShift";
  rig.start();
  ASSERT_TRUE(CoordinatorRig::eventually([&] { return rig.usb->has_sink(); }));
  rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  protocol::PenEvent touch;
  touch.event_type = protocol::EventType::TipDown;
  touch.x = 0.5F;
  touch.y = 0.5F;
  touch.flags = 0x00; // a finger
  rig.usb_event(transport::TransportEvent{transport::TransportEvent::Pen{touch}});
  const auto mouse_flags = [&] {
    std::vector<std::uint32_t> flags;
    for (const auto& record : rig.desktop->records())
      if (const auto* input = std::get_if<platform::MouseInput>(&record))
        flags.push_back(input->flags);
    return flags;
  };
  // The finger moves the cursor; holding the clutch key during the touch presses the button there.
  ASSERT_TRUE(CoordinatorRig::eventually([&] {
    const auto records = rig.desktop->records();
    return std::any_of(records.begin(), records.end(), [](const auto& record) {
      return std::holds_alternative<platform::CursorRecord>(record) ||
             std::holds_alternative<platform::MouseInput>(record);
    });
  }));
  rig.desktop->hold_key(0xA0, true); // LeftShift, seen on the next fast tick
  ASSERT_TRUE(CoordinatorRig::eventually([&] {
    const auto flags = mouse_flags();
    return std::any_of(flags.begin(), flags.end(),
                       [](std::uint32_t f) { return (f & platform::MOUSEEVENTF_LEFTDOWN) != 0; });
  })) << "the clutch drawing never pressed the button";
  ASSERT_TRUE(rig.shut_down());
  const auto flags = mouse_flags();
  ASSERT_FALSE(flags.empty());
  EXPECT_NE(flags.back() & platform::MOUSEEVENTF_LEFTUP, 0u) << "the held button must be let go";
  const auto records = rig.desktop->records().size();
  EXPECT_NE(rig.timeline->index_of("usb stop after " + std::to_string(records) + " inputs"), -1)
      << "the release reached the desktop before the cable stopped";
}

TEST(CoordinatorLoop, ChangedConfigFileIsAppliedWithoutRestart) {
  ::tessaline::testing::LogCapture log;
  // Reading the file takes the configuration mutex and the observation section: this test's own, never the ones
  // a running receiver holds.
  const ::tessaline::testing::PrivateRuntimeFolder runtime;
  CoordinatorRig rig;
  rig.timings.slow_tick = std::chrono::milliseconds(5);
  rig.watch_config_file = true;
  const auto folder = rig.scratch.path() / ".tessaline";
  std::filesystem::create_directories(folder);
  {
    std::ofstream out(folder / "config.toml");
    out << "gamma = 1.0\n";
  }
  rig.start();
  ASSERT_TRUE(CoordinatorRig::eventually([&] { return rig.inbox_polls->load() >= 2; }));
  {
    std::ofstream out(folder / "config.toml", std::ios::trunc);
    out << "gamma = 1.5\n";
  }
  std::filesystem::last_write_time(folder / "config.toml",
                                   std::filesystem::last_write_time(folder / "config.toml") + std::chrono::seconds(5));
  const auto polls = rig.inbox_polls->load();
  ASSERT_TRUE(CoordinatorRig::eventually([&] { return rig.inbox_polls->load() >= polls + 3; }));
  ASSERT_TRUE(rig.shut_down());
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "info [config] applied settings without restart"), lines.end());
}

} // namespace
} // namespace tessaline::core
