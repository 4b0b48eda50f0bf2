#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/startup/shell_adapters.hpp"
#include "tests/app/core/coordinator_harness.hpp"
#include "tests/app/core/recording_wifi_manager.hpp"

// The status record's fields that the coordinator fills from what its links and the Wi-Fi manager report, and the
// hand-over of the record to the status writer on every pass.
namespace tessaline::core {
namespace {

using protocol::EventType;
using testing::CoordinatorRig;
using Event = transport::TransportEvent;

// A touch of a finger: the same record as the Pencil's, without the Pencil's flag.
Event finger(EventType type, float x, float y) {
  auto event = CoordinatorRig::pen(type, x, y);
  std::get<Event::Pen>(event.variant).event.flags = 0;
  return event;
}

TEST(CoordinatorStatusFields, TheSurfaceOfEachHelloIsPublished) {
  CoordinatorRig rig;
  rig.start();
  ASSERT_TRUE(rig.holds([&] { return rig.usb->has_sink(); }));
  rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  EXPECT_EQ(rig.status_copy().surface_size, std::nullopt) << "no Hello yet";
  rig.usb_event(Event{Event::Surface{2732, 2048}});
  EXPECT_EQ(rig.status_copy().surface_size, (records::StatusSurfaceSize{2732, 2048}));
  // A new Hello (the iPad turned, or another app session) replaces it.
  rig.usb_event(Event{Event::Surface{1180, 820}});
  EXPECT_EQ(rig.status_copy().surface_size, (records::StatusSurfaceSize{1180, 820}));
  ASSERT_TRUE(rig.shut_down());
}

TEST(CoordinatorStatusFields, PencilInputIsPublishedAtThePencilsFirstRecordNotAFingers) {
  CoordinatorRig rig;
  rig.start();
  ASSERT_TRUE(rig.holds([&] { return rig.usb->has_sink(); }));
  rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  rig.usb_event(finger(EventType::TipDown, 0.5F, 0.5F));
  rig.usb_event(finger(EventType::TipUp, 0.5F, 0.5F));
  EXPECT_FALSE(rig.status_copy().pencil_input_received) << "a finger is not the Pencil";
  rig.usb_event(CoordinatorRig::pen(EventType::HoverEnter, 0.5F, 0.5F));
  EXPECT_TRUE(rig.status_copy().pencil_input_received);
  // It stays for the run, with the iPad gone too.
  rig.usb_event(Event{Event::LinkLost{}});
  ASSERT_TRUE(rig.holds([&] { return !rig.status_copy().connected; }));
  EXPECT_TRUE(rig.status_copy().pencil_input_received);
  ASSERT_TRUE(rig.shut_down());
}

// Availability is read from the manager at the start and again whenever the coordinator takes new discovery.
TEST(CoordinatorStatusFields, WifiAvailabilityAndDeniedAccessFollowTheManager) {
  CoordinatorRig rig;
  auto wifi = testing::use_recording_wifi(rig);
  wifi->available = true;
  wifi->access_denied = false;
  rig.start();
  auto status = rig.status_copy();
  EXPECT_TRUE(status.wifi_available);
  EXPECT_FALSE(status.wifi_access_denied);

  // The system took the local network away: the next discovery the manager publishes says so.
  wifi->available = false;
  wifi->access_denied = true;
  wifi->discovery_waiting = true;
  rig.advance(std::chrono::milliseconds(30));
  EXPECT_EQ(wifi->discovery_takes, 1);
  status = rig.status_copy();
  EXPECT_FALSE(status.wifi_available);
  EXPECT_TRUE(status.wifi_access_denied);

  // And it came back.
  wifi->available = true;
  wifi->access_denied = false;
  wifi->discovery_waiting = true;
  rig.advance(std::chrono::milliseconds(30));
  status = rig.status_copy();
  EXPECT_TRUE(status.wifi_available);
  EXPECT_FALSE(status.wifi_access_denied);
  ASSERT_TRUE(rig.shut_down());
}

// The writer, not the coordinator, decides whether a record is worth writing: a record that did not change still
// reaches it on every pass of the loop, so its time-stamp refresh can come.
TEST(CoordinatorStatusFields, AnUnchangedRecordStillReachesTheWriter) {
  CoordinatorRig rig;
  rig.start();
  const auto writes_at_start = [&] {
    std::lock_guard hold(rig.snapshot->mutex);
    return rig.snapshot->writes;
  }();
  const auto record = rig.status_copy();
  rig.advance(std::chrono::milliseconds(30)); // one fast tick, nothing else
  {
    std::lock_guard hold(rig.snapshot->mutex);
    EXPECT_GT(rig.snapshot->writes, writes_at_start);
    ASSERT_TRUE(rig.snapshot->last);
    EXPECT_EQ(*rig.snapshot->last, record);
  }
  EXPECT_EQ(rig.status_copy(), record) << "nothing changed";
  ASSERT_TRUE(rig.shut_down());
}

// With the receiver's own status.json writer on the coordinator's clock: nothing changes, and the file is written
// again to refresh its time stamp four seconds after the last write, not a millisecond earlier.
TEST(CoordinatorStatusFields, StatusJsonOfAnIdleReceiverIsRefreshedEveryFourSeconds) {
  CoordinatorRig rig;
  const auto path = rig.scratch.path() / "status.json";
  auto announced = std::make_shared<int>(0);
  rig.adjust_services = [&rig, path, announced](CoordinatorServices& services) {
    services.status_snapshot = std::make_unique<startup::ShellStatusFile>(shell::StatusWriter(
        rig.virtual_clock, records::UiLanguage::English, [announced] { ++*announced; }, path));
  };
  const auto updated_at = [&]() -> std::int64_t {
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto json = nlohmann::json::parse(text, nullptr, false);
    return json.is_object() ? json.value("updated_at_unix_ms", std::int64_t{-1}) : -1;
  };
  rig.start();
  const std::int64_t first = updated_at();
  ASSERT_EQ(first, rig.virtual_clock.unix_millis());
  EXPECT_EQ(*announced, 1) << "the first write is announced";

  rig.advance(std::chrono::milliseconds(3999));
  EXPECT_EQ(updated_at(), first);
  rig.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(updated_at(), first + 4000);
  rig.advance(std::chrono::milliseconds(4000));
  EXPECT_EQ(updated_at(), first + 8000);
  EXPECT_EQ(*announced, 1) << "a refresh changes nothing the settings window is told about";
  ASSERT_TRUE(rig.shut_down());
}

} // namespace
} // namespace tessaline::core
