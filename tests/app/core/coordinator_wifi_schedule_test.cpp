#include <algorithm>

#include <gtest/gtest.h>

#include "tests/app/core/coordinator_harness.hpp"
#include "tests/app/core/recording_wifi_manager.hpp"

// When the coordinator drives the Wi-Fi manager: automatic connection and the known devices only while no other link
// is current, and the tray's reconnect of a Wi-Fi iPad through the preferred connect.
namespace tessaline::core {
namespace {

using testing::CoordinatorRig;
using Event = transport::TransportEvent;

std::vector<std::string> ids_of(const std::vector<records::DeviceEntry>& devices) {
  std::vector<std::string> ids;
  for (const auto& device : devices)
    ids.push_back(device.id);
  return ids;
}

bool lists(const std::vector<records::DeviceEntry>& devices, const std::string& id) {
  return std::ranges::any_of(devices, [&](const records::DeviceEntry& device) { return device.id == id; });
}

// The running Wi-Fi session (generation 5) says it is connected.
void wifi_connected(CoordinatorRig& rig, testing::WifiCalls& wifi, const std::string& name) {
  ASSERT_TRUE(wifi.events);
  CoordinatorEvent item{SessionEvent{SessionEvent::State{records::ConnectionState::connected(name)}},
                        rig.virtual_clock.steady_now(), 5, records::TransportKind::Wifi};
  ASSERT_EQ(wifi.events->try_send(std::move(item)), channels::TrySend::Sent);
  rig.settle();
}

TEST(CoordinatorWifiSchedule, AutomaticConnectionIsAskedEveryFastTickOnlyWhileNoOtherLinkIsCurrent) {
  CoordinatorRig rig;
  auto wifi = testing::use_recording_wifi(rig);
  wifi->generation = 5;
  rig.start();
  ASSERT_TRUE(rig.holds([&] { return rig.usb->has_sink(); }));

  // Nothing connected: once per 30 ms tick.
  int asked = wifi->auto_connects;
  rig.advance(std::chrono::milliseconds(29));
  EXPECT_EQ(wifi->auto_connects, asked);
  rig.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(wifi->auto_connects, asked + 1);
  rig.advance(std::chrono::milliseconds(270));
  EXPECT_EQ(wifi->auto_connects, asked + 10);

  // The cable is current: discovery is still taken, nothing is connected automatically.
  rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  asked = wifi->auto_connects;
  wifi->discovery_waiting = true;
  rig.advance(std::chrono::milliseconds(300));
  EXPECT_EQ(wifi->auto_connects, asked) << "the cable is current";
  EXPECT_EQ(wifi->discovery_takes, 1);

  // The cable went: asked again on the next tick.
  rig.usb_event(Event{Event::LinkLost{}});
  ASSERT_TRUE(rig.holds([&] { return !rig.status_copy().connected; }));
  rig.advance(std::chrono::milliseconds(30));
  EXPECT_EQ(wifi->auto_connects, asked + 1);

  // Wi-Fi itself current: still asked (the manager starts nothing while its session runs).
  wifi_connected(rig, *wifi, "Studio iPad");
  ASSERT_EQ(rig.status_copy().transport, records::TransportKind::Wifi);
  asked = wifi->auto_connects;
  rig.advance(std::chrono::milliseconds(30));
  EXPECT_EQ(wifi->auto_connects, asked + 1);
  ASSERT_TRUE(rig.shut_down());
}

TEST(CoordinatorWifiSchedule, TheKnownDevicesReachTheManagerWhileNoOtherLinkIsCurrent) {
  CoordinatorRig rig;
  auto wifi = testing::use_recording_wifi(rig);
  rig.start();
  ASSERT_TRUE(rig.holds([&] { return rig.bluetooth->has_sink(); }));
  rig.usb_event(CoordinatorRig::cable_attached('a'));
  rig.bluetooth_event(Event{Event::DeviceList{{{"ble:A1B2C3D4E5F6", "iPad", false, std::nullopt}}}});
  ASSERT_FALSE(wifi->known_devices.empty());
  auto known = wifi->known_devices.back();
  ASSERT_EQ(known.size(), 2u) << "the Bluetooth row and the cabled iPad's";
  EXPECT_TRUE(lists(known, "ble:A1B2C3D4E5F6"));
  EXPECT_EQ(std::ranges::count_if(known, [](const records::DeviceEntry& device) { return device.wired; }), 1);

  // While the cable is current the manager keeps what it heard last, however the list changes.
  rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  const auto heard = wifi->known_devices.size();
  rig.bluetooth_event(Event{Event::DeviceList{{{"ble:0A0B0C0D0E0F", "iPad mini", false, std::nullopt}}}});
  ASSERT_TRUE(rig.holds([&] { return lists(rig.status_copy().discovered_devices, "ble:0A0B0C0D0E0F"); }));
  rig.advance(std::chrono::milliseconds(600));
  EXPECT_FALSE(lists(wifi->known_devices.back(), "ble:0A0B0C0D0E0F"))
      << ::testing::PrintToString(ids_of(wifi->known_devices.back()));
  EXPECT_EQ(wifi->known_devices.size(), heard);

  // The cable went: the next pass hands the new list over.
  rig.usb_event(Event{Event::LinkLost{}});
  ASSERT_TRUE(rig.holds([&] { return !rig.status_copy().connected; }));
  known = wifi->known_devices.back();
  EXPECT_TRUE(lists(known, "ble:0A0B0C0D0E0F"));
  EXPECT_FALSE(lists(known, "ble:A1B2C3D4E5F6"));
  ASSERT_TRUE(rig.shut_down());
}

// A tick that comes due while samples arrive is taken by the next sample's pass instead of waking the loop on its own;
// once the samples stop it comes at most the slack late, and on time after that.
TEST(CoordinatorWifiSchedule, WhileSamplesArriveTheTickRidesTheirPasses) {
  using std::chrono::milliseconds;
  CoordinatorRig rig;
  auto wifi = testing::use_recording_wifi(rig);
  ASSERT_TRUE(rig.start_with_a_cable_stroke()); // ticks come due 30 ms apart from here
  const auto move = [&] { rig.usb_event(CoordinatorRig::pen(protocol::EventType::Move, 0.5F, 0.6F)); };
  wifi->discovery_waiting = true;
  rig.advance(milliseconds(28));
  move();
  rig.advance(milliseconds(4)); // the tick due at 30 ms has not woken the loop
  EXPECT_EQ(wifi->discovery_takes, 0);
  move();
  EXPECT_EQ(wifi->discovery_takes, 1) << "the sample's pass takes the tick that is due";

  // The samples stop: the tick due at 60 ms comes 10 ms late, the one at 90 ms on time.
  wifi->discovery_waiting = true;
  rig.advance(milliseconds(37));
  EXPECT_EQ(wifi->discovery_takes, 1);
  rig.advance(milliseconds(1));
  EXPECT_EQ(wifi->discovery_takes, 2);
  wifi->discovery_waiting = true;
  rig.advance(milliseconds(19));
  EXPECT_EQ(wifi->discovery_takes, 2);
  rig.advance(milliseconds(1));
  EXPECT_EQ(wifi->discovery_takes, 3);
  ASSERT_TRUE(rig.shut_down());
}

// The tray's reconnect of a Wi-Fi iPad goes to the preferred connect with the Bluetooth rows (the cabled iPad's row
// left out); only when Wi-Fi does not see it does it become the Bluetooth selection.
TEST(CoordinatorWifiSchedule, TheTraysReconnectOfAWifiIpadGoesThroughThePreferredConnect) {
  const std::string target = "wifi:3f2a9c0d1e4b5a6c";
  for (const bool wifi_sees_it : {true, false}) {
    SCOPED_TRACE(wifi_sees_it ? "Wi-Fi connects it" : "Wi-Fi does not see it");
    CoordinatorRig rig;
    auto wifi = testing::use_recording_wifi(rig);
    wifi->preferred_connects = wifi_sees_it;
    rig.start();
    ASSERT_TRUE(rig.holds([&] { return rig.bluetooth->has_sink(); }));
    rig.usb_event(CoordinatorRig::cable_attached('b'));
    rig.bluetooth_event(Event{Event::DeviceList{{{"ble:A1B2C3D4E5F6", "iPad", false, std::nullopt}}}});
    if (auto status = records::lock_status(*rig.status)) {
      records::DeviceEntry entry;
      entry.id = target;
      entry.name = "Studio iPad";
      entry.trusted = true;
      (*status)->discovered_devices.push_back(entry);
      (*status)->reconnect_target = target;
    }
    rig.send(CoordinatorCommand{CoordinatorCommand::ReconnectLast{records::RequestTime{}}});
    rig.settle();
    rig.advance(std::chrono::milliseconds(30));
    ASSERT_EQ(wifi->preferred.size(), 1u);
    EXPECT_EQ(wifi->preferred[0].first, target);
    EXPECT_EQ(ids_of(wifi->preferred[0].second), std::vector<std::string>{"ble:A1B2C3D4E5F6"});
    ASSERT_TRUE(rig.shut_down());
    EXPECT_EQ(rig.timeline->index_of("bluetooth select " + target) != -1, !wifi_sees_it);
  }
}

} // namespace
} // namespace tessaline::core
