#include "app/core/paired_ipads.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_files_recorder.hpp"
#include "recording_transport.hpp"
#include "status_test_support.hpp"
#include "tests/support/log_capture.hpp"
#include "transport/protocol/wifi_environment.hpp"

namespace tessaline::core {
namespace {

using testing::poison;
using testing::row;

protocol::PeerId id_of(std::uint8_t first) {
  protocol::PeerId id{};
  for (std::size_t i = 0; i < id.size(); ++i)
    id[i] = static_cast<std::uint8_t>(first + i);
  return id;
}

class FixedPeers final : public PeerDirectory {
public:
  explicit FixedPeers(Result<std::vector<PairedPeer>> peers) : peers_(std::move(peers)) {}
  Result<std::vector<PairedPeer>> list_peers() override { return peers_; }

private:
  Result<std::vector<PairedPeer>> peers_;
};

class FixedWifi final : public WifiDeviceLists {
public:
  std::vector<records::DeviceEntry> device_list(std::span<const records::DeviceEntry> bluetooth) override {
    seen_bluetooth.assign(bluetooth.begin(), bluetooth.end());
    return merged;
  }
  std::vector<records::DeviceEntry> lab_peers() override { return lab; }
  std::vector<records::DeviceEntry> merged;
  std::vector<records::DeviceEntry> lab;
  std::vector<records::DeviceEntry> seen_bluetooth;
};

// Stored out of id order: "wifi:aa..." after "ble-id:..." after "wifi:10...".
const std::vector<PairedPeer> kPeers = {
    {id_of(0xAA), "Zoe's iPad", std::nullopt},
    {id_of(0x10), "Studio iPad", std::string("ble-id:bluetoothle#abc")},
    {id_of(0x20), "Ann's iPad", std::nullopt},
};

const std::vector<records::DeviceEntry> kBluetooth = {row("ble:A1B2C3D4E5F6", "iPad"),
                                                      row("ble:000000000001", "iPad mini")};

TEST(WifiEndpoint, LowerCaseHexOfThePeerId) {
  EXPECT_EQ(protocol::wifi_endpoint(id_of(0xF0)), "wifi:f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  EXPECT_EQ(paired_device_id(kPeers[1]), "ble-id:bluetoothle#abc");
  EXPECT_EQ(paired_device_id(kPeers[2]), "wifi:202122232425262728292a2b2c2d2e2f");
}

TEST(PublishPairedIpads, WithoutWifiTheBluetoothDevicesAreTheDiscoveredOnes) {
  FixedPeers trust(kPeers);
  records::SharedStatus status;
  ASSERT_TRUE(publish_paired_ipads(trust, nullptr, kBluetooth, status));
  const records::StatusRecord record = **records::lock_status(status);
  EXPECT_EQ(record.discovered_devices, kBluetooth);
  EXPECT_EQ(record.paired_devices, (std::vector<records::DeviceEntry>{
                                       row("ble-id:bluetoothle#abc", "Studio iPad", true),
                                       row("wifi:202122232425262728292a2b2c2d2e2f", "Ann's iPad", true),
                                       row("wifi:aaabacadaeafb0b1b2b3b4b5b6b7b8b9", "Zoe's iPad", true),
                                   }));
}

TEST(PublishPairedIpads, TheWifiManagerMergesAndItsLabPeersComeLast) {
  FixedPeers trust(kPeers);
  FixedWifi wifi;
  wifi.merged = {row("wifi:aaabacadaeafb0b1b2b3b4b5b6b7b8b9", "Zoe's iPad", true), kBluetooth[0]};
  wifi.lab = {row("wifi-lab:00", "Lab iPad", true)};
  records::SharedStatus status;
  ASSERT_TRUE(publish_paired_ipads(trust, &wifi, kBluetooth, status));
  const records::StatusRecord record = **records::lock_status(status);
  EXPECT_EQ(wifi.seen_bluetooth, kBluetooth);
  EXPECT_EQ(record.discovered_devices, wifi.merged);
  ASSERT_EQ(record.paired_devices.size(), 4u);
  EXPECT_EQ(record.paired_devices.front().id, "ble-id:bluetoothle#abc");
  EXPECT_EQ(record.paired_devices.back(), wifi.lab[0]);
}

TEST(PublishPairedIpads, ManyPeersSortStablyById) {
  std::vector<PairedPeer> peers;
  for (int i = 0; i < 25; ++i) {
    peers.push_back({id_of(static_cast<std::uint8_t>((i * 7) % 25)), "iPad " + std::to_string(i), std::nullopt});
  }
  peers.push_back({id_of(0), "Another iPad", std::string("shared")});
  peers.push_back({id_of(1), "A first iPad", std::string("shared")});
  FixedPeers trust(peers);
  records::SharedStatus status;
  ASSERT_TRUE(publish_paired_ipads(trust, nullptr, {}, status));
  const auto paired = (*records::lock_status(status))->paired_devices;
  ASSERT_EQ(paired.size(), 27u);
  EXPECT_TRUE(std::is_sorted(paired.begin(), paired.end(),
                             [](const records::DeviceEntry& a, const records::DeviceEntry& b) { return a.id < b.id; }));
  // One id twice: ordered by name.
  EXPECT_EQ(paired[0].id, "shared");
  EXPECT_EQ(paired[0].name, "A first iPad");
  EXPECT_EQ(paired[1].name, "Another iPad");
}

TEST(PublishPairedIpads, AShownWifiIdBecomesThePeersListedId) {
  struct Case {
    std::optional<std::string> shown;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      // Upper-case digits name the same peer; it is listed under its own endpoint.
      {"wifi:101112131415161718191A1B1C1D1E1F", "ble-id:bluetoothle#abc"},
      {"wifi:202122232425262728292A2B2C2D2E2F", "wifi:202122232425262728292a2b2c2d2e2f"},
      // Not a trusted peer, not a production id, not an id at all: left as shown.
      {"wifi:ffffffffffffffffffffffffffffffff", "wifi:ffffffffffffffffffffffffffffffff"},
      {"wifi-lab:101112131415161718191a1b1c1d1e1f", "wifi-lab:101112131415161718191a1b1c1d1e1f"},
      {"wifi:1011", "wifi:1011"},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    FixedPeers trust(kPeers);
    records::StatusRecord record;
    record.wireless_device_id = c.shown;
    records::SharedStatus status(record);
    ASSERT_TRUE(publish_paired_ipads(trust, nullptr, {}, status));
    EXPECT_EQ((*records::lock_status(status))->wireless_device_id, c.expected) << c.shown.value_or("<none>");
  }
}

TEST(PublishPairedIpads, AFailedPeerReadStillStoresTheDiscoveredDevices) {
  FixedPeers trust(fail("trust store lock poisoned"));
  records::StatusRecord record;
  record.paired_devices = {row("wifi:old", "Old", true)};
  records::SharedStatus status(record);
  EXPECT_EQ(publish_paired_ipads(trust, nullptr, kBluetooth, status), fail("trust store lock poisoned"));
  const records::StatusRecord after = **records::lock_status(status);
  EXPECT_EQ(after.discovered_devices, kBluetooth);
  EXPECT_EQ(after.paired_devices, record.paired_devices);
}

TEST(PublishPairedIpads, APoisonedStatusLockIsReported) {
  FixedPeers trust(kPeers);
  records::SharedStatus status;
  poison(status);
  EXPECT_EQ(publish_paired_ipads(trust, nullptr, kBluetooth, status), fail("connection status lock poisoned"));
  status.clear_poison();
  EXPECT_EQ(**records::lock_status(status), records::StatusRecord{});
}

using testing::RecordingTransport;

TEST(ClearRemovedTabletSelection, ForgetsARemovedSelectionAndTheTablets) {
  testing::ConfigFilesRecorder files;
  RecordingTransport bluetooth;
  std::string selected = "ble:A1B2C3D4E5F6";
  const std::vector<std::string> removed = {"wifi:aa", "ble:A1B2C3D4E5F6"};
  EXPECT_TRUE(clear_removed_tablet_selection(selected, bluetooth, removed, files));
  EXPECT_EQ(selected, "");
  EXPECT_EQ(bluetooth.clears, 1);
  EXPECT_EQ(files.forgotten, (std::vector<std::vector<std::string>>{removed}));
}

TEST(ClearRemovedTabletSelection, AnotherSelectionStaysButTheTabletsAreStillForgotten) {
  testing::ConfigFilesRecorder files;
  files.forget_answer = fail("could not resolve home directory");
  RecordingTransport bluetooth;
  std::string selected = "ble:000000000001";
  const std::vector<std::string> removed = {"wifi:aa"};
  EXPECT_EQ(clear_removed_tablet_selection(selected, bluetooth, removed, files),
            fail("could not resolve home directory"));
  EXPECT_EQ(selected, "ble:000000000001");
  EXPECT_EQ(bluetooth.clears, 0);
  EXPECT_EQ(files.forgotten.size(), 1u);
}

TEST(ClearRemovedTabletSelection, ABluetoothFailureIsOnlyLogged) {
  ::tessaline::testing::LogCapture log;
  testing::ConfigFilesRecorder files;
  RecordingTransport bluetooth;
  bluetooth.clear_answer = transport::transport_error("Bluetooth transport stopped");
  std::string selected = "wifi:aa";
  const std::vector<std::string> removed = {"wifi:aa"};
  EXPECT_TRUE(clear_removed_tablet_selection(selected, bluetooth, removed, files));
  EXPECT_EQ(selected, "");
  EXPECT_EQ(files.forgotten.size(), 1u);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "warning [bluetooth] could not clear removed tablet selection: Bluetooth transport stopped"}));
}

} // namespace
} // namespace tessaline::core
