#include "app/wifi/device_matching.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "wifi_test_support.hpp"

namespace tessaline::wifi {
namespace {

using namespace testing;
using discovery::DiscoveredService;
using records::DeviceEntry;

DeviceEntry ble(std::string id, std::optional<std::uint32_t> short_id,
                std::optional<std::uint16_t> compact = std::nullopt) {
  DeviceEntry row;
  row.id = std::move(id);
  row.name = "iPad";
  row.rssi = -60;
  row.short_id = short_id;
  row.compact_short_id = compact;
  return row;
}

DeviceEntry wifi_row(std::string id, std::string name, bool trusted, std::uint32_t short_id, bool busy = false) {
  return DeviceEntry{std::move(id), std::move(name), std::nullopt, trusted, short_id, std::nullopt, busy, false};
}

class DeviceMatching : public ::testing::Test {
protected:
  protocol::MemoryTrustStore production{pc_local_id()};
  protocol::MemoryTrustStore lab{pc_local_id()};
  TrustDomains domains{&production, &lab};

  void trust(const protocol::StoredPeer& peer) { ASSERT_TRUE(production.save_peer(peer)); }
};

TEST(ServiceDisplayName, ModelIdentifiersBecomeMarketingNames) {
  DiscoveredService service = ipad(0x10);
  EXPECT_EQ(service_display_name(service), "11-inch iPad Pro (M1)");
  for (const char* model : {"iPad", "iPad13", "iPa,", "Mac13,4", ""}) {
    service.model = model;
    EXPECT_EQ(service_display_name(service), "iPad") << model;
  }
}

TEST_F(DeviceMatching, ATrustedPeerIsFoundByItsShortIdAlone) {
  const std::vector<protocol::StoredPeer> peers = {trusted(0x10), trusted(0x20)};
  EXPECT_EQ(unique_bluetooth_match(peer_id(0x10), peers, std::vector{ble("ble:1", 0x10111213)}), "ble:1");
  EXPECT_EQ(unique_bluetooth_match(peer_id(0x10), peers, std::vector{ble("ble:2", std::nullopt, 0x1011)}), "ble:2");
  // Two Bluetooth devices with the same short id: no twin.
  EXPECT_FALSE(
      unique_bluetooth_match(peer_id(0x10), peers, std::vector{ble("ble:1", 0x10111213), ble("ble:2", 0x10111213)}));
  // Two peers sharing the compact id: the compact id names neither.
  protocol::StoredPeer look_alike = trusted(0x10);
  look_alike.peer_id[2] = 0xEE;
  const std::vector<protocol::StoredPeer> sharing = {trusted(0x10), look_alike};
  EXPECT_FALSE(unique_bluetooth_match(peer_id(0x10), sharing, std::vector{ble("ble:2", std::nullopt, 0x1011)}));
  EXPECT_EQ(unique_bluetooth_match(peer_id(0x10), sharing, std::vector{ble("ble:1", 0x10111213)}), "ble:1");
}

TEST_F(DeviceMatching, TheTwinOfAnEndpointText) {
  trust(trusted(0x10));
  trust(trusted(0x20, {}, "ble-id:bluetoothle#abc"));
  const std::vector bluetooth = {ble("ble:1", 0x10111213)};
  EXPECT_EQ(bluetooth_twin_for_endpoint("wifi:101112131415161718191A1B1C1D1E1F", production, bluetooth), "ble:1");
  EXPECT_EQ(bluetooth_twin_for_endpoint(protocol::wifi_endpoint(peer_id(0x20)), production, bluetooth),
            "ble-id:bluetoothle#abc");
  EXPECT_FALSE(bluetooth_twin_for_endpoint(protocol::wifi_lab_endpoint(peer_id(0x10)), production, bluetooth));
  EXPECT_FALSE(bluetooth_twin_for_endpoint(protocol::wifi_endpoint(peer_id(0x30)), production, bluetooth));
  EXPECT_FALSE(bluetooth_twin_for_endpoint("ble:1", production, bluetooth));
}

TEST_F(DeviceMatching, TheStoredEndpointNamesTheTwinFirst) {
  trust(trusted(0x10, {}, "ble-id:bluetoothle#abc"));
  const std::vector<DiscoveredService> services = {ipad(0x10)};
  const std::vector bluetooth = {ble("ble:1", 0x10111213), ble("ble-id:bluetoothle#abc", std::nullopt)};
  auto twin = matching_bluetooth_device(services[0], services, domains, bluetooth);
  ASSERT_TRUE(twin);
  EXPECT_EQ(twin->id, "ble-id:bluetoothle#abc");
}

TEST_F(DeviceMatching, NoTwinWhenTheShortIdIsShared) {
  const std::vector bluetooth = {ble("ble:1", 0x10111213)};
  DiscoveredService other = ipad(0x10);
  other.id[5] ^= 0xFF; // same leading bytes, another iPad
  const std::vector<DiscoveredService> alone = {ipad(0x10)};
  const std::vector<DiscoveredService> shared = {ipad(0x10), other};
  EXPECT_TRUE(matching_bluetooth_device(alone[0], alone, domains, bluetooth));
  EXPECT_FALSE(matching_bluetooth_device(shared[0], shared, domains, bluetooth));
  EXPECT_FALSE(matching_bluetooth_device(alone[0], alone, domains,
                                         std::vector{ble("ble:1", 0x10111213), ble("ble:2", 0x10111213)}));
  // A compact id that a trusted peer with another id also has is not enough.
  protocol::StoredPeer look_alike = trusted(0x10);
  look_alike.peer_id[2] = 0xEE;
  trust(look_alike);
  EXPECT_FALSE(matching_bluetooth_device(alone[0], alone, domains, std::vector{ble("ble:2", std::nullopt, 0x1011)}));
}

TEST_F(DeviceMatching, LabIpadsHaveNoBluetoothTwin) {
  const std::vector<DiscoveredService> services = {ipad(0x10, 7, 49152, lab_service_type)};
  EXPECT_FALSE(matching_bluetooth_device(services[0], services, domains, std::vector{ble("ble:1", 0x10111213)}));
}

TEST_F(DeviceMatching, TheListMergesBluetoothWifiAndUsbRows) {
  trust(trusted(0x10));
  DiscoveredService busy_elsewhere = ipad(0x30);
  busy_elsewhere.presence->busy = true;
  busy_elsewhere.presence->target.reset();
  busy_elsewhere.presence->owner = other_pc;
  DiscoveredService busy_here = ipad(0x40);
  busy_here.presence->busy = true;
  busy_here.presence->target.reset();
  busy_here.presence->owner = this_pc;
  const std::vector<DiscoveredService> services = {ipad(0x10), ipad(0x20, 7, 49152, lab_service_type), busy_elsewhere,
                                                   busy_here};
  const std::vector bluetooth = {ble("ble:1", 0x10111213), ble("ble:9", 0x90919293), ble("ble:9", std::nullopt)};
  DeviceEntry usb{"usb:7", "Studio iPad", std::nullopt, true, std::nullopt, std::nullopt, false, true};

  const auto rows = device_list(bluetooth, services, domains, usb);
  const std::vector<DeviceEntry> expected = {
      ble("ble:9", 0x90919293),
      wifi_row("wifi:101112131415161718191a1b1c1d1e1f", "11-inch iPad Pro (M1)", true, 0x10111213),
      wifi_row("wifi-lab:202122232425262728292a2b2c2d2e2f", "11-inch iPad Pro (M1)", false, 0x20212223),
      wifi_row("wifi:303132333435363738393a3b3c3d3e3f", "11-inch iPad Pro (M1)", false, 0x30313233, true),
      wifi_row("wifi:404142434445464748494a4b4c4d4e4f", "11-inch iPad Pro (M1)", false, 0x40414243),
      usb,
  };
  EXPECT_EQ(rows, expected);
}

TEST_F(DeviceMatching, AnUntrustedIpadTakesItsTwinsId) {
  const std::vector<DiscoveredService> services = {ipad(0x10)};
  const auto rows = device_list(std::vector{ble("ble:1", 0x10111213)}, services, domains, std::nullopt);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], wifi_row("ble:1", "11-inch iPad Pro (M1)", false, 0x10111213));
}

TEST_F(DeviceMatching, ATrustedPeerSeenOnlyOverBluetoothIsListedUnderItsEndpoint) {
  trust(trusted(0x10));
  DeviceEntry unwired_usb{"usb:7", "Studio iPad", std::nullopt, true, std::nullopt, std::nullopt, false, false};
  const auto rows = device_list(std::vector{ble("ble:1", 0x10111213)}, {}, domains, unwired_usb);
  ASSERT_EQ(rows.size(), 1u);
  DeviceEntry expected = ble("wifi:101112131415161718191a1b1c1d1e1f", 0x10111213);
  expected.trusted = true;
  expected.name = "iPad 16";
  EXPECT_EQ(rows[0], expected);
}

} // namespace
} // namespace tessaline::wifi
