/*
 * Feeds hand-made sightings to a DeviceTable and checks the entry each merge returns against what
 * the table then lists. Time comes in with each sighting and each drop_stale call, so nothing
 * sleeps or reads a clock and age limits can be probed to the millisecond. Steps within a test
 * build on one another, because a merge is judged by what the same address sent earlier.
 */
#include "transport/ble/device_table.hpp"

#include <gtest/gtest.h>

namespace tessaline::ble {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t ipad = 0x0000A1B2C3D4E5F6;

// Calls without an address all concern one device, so they update one entry; pass an address to
// get another. The address type stays 1, which is why the identity further down is stored under
// {0x30, 1}.
AdvertisementSighting heard(std::chrono::milliseconds at, std::string name, bool service,
                            std::uint64_t address = ipad) {
  AdvertisementSighting sighting;
  sighting.local_name = std::move(name);
  sighting.seen_at = SteadyTime{} + at;
  sighting.address = address;
  sighting.rssi = -40;
  sighting.address_type = 1;
  sighting.advertises_service = service;
  return sighting;
}

TEST(DeviceKey, IsTheStableIdentifierElseTwelveUpperCaseHexDigits) {
  DiscoveredDevice device;
  device.address = 0x0A0B0C;
  EXPECT_EQ(device_key(device), "ble:0000000A0B0C");
  EXPECT_TRUE(matches_key(device, "ble:0000000A0B0C"));
  device.stable_id = "ble-id:bluetoothle#x";
  EXPECT_EQ(device_key(device), "ble-id:bluetoothle#x");
  EXPECT_TRUE(matches_key(device, "ble-id:bluetoothle#x"));
  // Learning a stable id does not retire the address key: both forms keep matching the same
  // device.
  EXPECT_TRUE(matches_key(device, "ble:0000000A0B0C"));
  EXPECT_FALSE(matches_key(device, "ble:000000000B0C"));
}

TEST(DeviceTable, AScanResponseWithACompactNameRenamesTheDeviceThatSentTheService) {
  DeviceTable table;
  auto first = table.merge_sighting(heard(0ms, "", true));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "iPad");
  // This sighting lacks the service flag and is accepted only because the same address sent the
  // service 300 ms earlier.
  auto renamed = table.merge_sighting(heard(300ms, encode_compact_peer({{1, 2, 3, 4}, 13, 1}), false));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "iPad Air (4th generation)");
  EXPECT_EQ(renamed->compact_peer, (CompactPeer{{1, 2, 3, 4}, 13, 1}));
  EXPECT_EQ(renamed->last_seen, SteadyTime{} + 300ms);
  ASSERT_EQ(table.listed().size(), 1u);
  EXPECT_EQ(table.listed()[0], *renamed);
}

TEST(DeviceTable, ANameHeardMoreThanASecondAfterTheServiceIsNotReported) {
  DeviceTable table;
  ASSERT_TRUE(table.merge_sighting(heard(0ms, "Studio iPad", true)));
  EXPECT_TRUE(table.merge_sighting(heard(1000ms, "Studio iPad", false))); // exactly one second: still fresh
  // The sighting at 1000 ms had no service flag, so it did not restart the window: age still
  // counts from 0 ms, giving 1001 ms.
  EXPECT_FALSE(table.merge_sighting(heard(1001ms, "Studio iPad", false)));
  // A device that never listed the service is never listed at all.
  EXPECT_FALSE(table.merge_sighting(heard(0ms, "Headphones", false, 0x1111)));
  ASSERT_EQ(table.listed().size(), 1u);
  EXPECT_EQ(table.listed()[0].address, ipad);
}

TEST(DeviceTable, AnAdvertisementWithoutSignalStrengthStillMakesAnEntry) {
  DeviceTable table;
  auto sighting = heard(0ms, "iPad13,1", true);
  sighting.rssi.reset();
  auto entry = table.merge_sighting(sighting);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->last_rssi, std::nullopt);
  EXPECT_EQ(entry->name, "iPad Air (4th generation)");
}

TEST(DeviceTable, AWakeTokenKeepsTheModelNameAndAPlainNameDropsTheCompactData) {
  DeviceTable table;
  const CompactWake wake{1, 2, 9, 9, 9, 9, 5};
  ASSERT_TRUE(table.merge_sighting(heard(0ms, encode_compact_wake(wake), true)));
  EXPECT_EQ(table.listed()[0].name, "iPad");
  ASSERT_TRUE(table.merge_sighting(heard(10ms, encode_compact_peer({{1, 2, 3, 4}, 13, 1}), true)));
  // The two compact forms fill separate fields, so a wake token arriving after the peer data
  // leaves both it and the model name in place.
  auto both = table.merge_sighting(heard(20ms, encode_compact_wake(wake), false));
  ASSERT_TRUE(both);
  EXPECT_EQ(both->compact_wake, wake);
  EXPECT_TRUE(both->compact_peer);
  EXPECT_EQ(both->name, "iPad Air (4th generation)");
  auto plain = table.merge_sighting(heard(30ms, "Ana's iPad", true));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->compact_wake, std::nullopt);
  EXPECT_EQ(plain->compact_peer, std::nullopt);
  EXPECT_EQ(plain->name, "Ana's iPad");
}

TEST(DeviceTable, IsOrderedByAddressAndDropsDevicesAndIdentitiesAsTheyGoStale) {
  DeviceTable table;
  ASSERT_TRUE(table.merge_sighting(heard(0ms, "", true, 0x30)));
  ASSERT_TRUE(table.merge_sighting(heard(500ms, "", true, 0x10)));
  table.remember_identity({0x30, 1}, "ble-id:three", SteadyTime{});
  auto listed = table.listed();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].address, 0x10u);
  EXPECT_EQ(listed[1].stable_id, "ble-id:three");

  table.drop_stale(SteadyTime{} + 1000ms);
  EXPECT_EQ(table.listed().size(), 2u);
  // Address 0x30 is now 1001 ms old and goes; 0x10, heard at 500 ms, is 501 ms old and stays.
  table.drop_stale(SteadyTime{} + 1001ms);
  ASSERT_EQ(table.listed().size(), 1u);
  EXPECT_EQ(table.listed()[0].address, 0x10u);
  // The identity outlives the entry: the device heard again is known at once.
  auto back = table.merge_sighting(heard(2000ms, "", true, 0x30));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->stable_id, "ble-id:three");
  // By now the identity, remembered at time zero, has expired too, although its device was heard
  // at 2000 ms.
  table.drop_stale(SteadyTime{} + 10001ms);
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.known_identity({0x30, 1}), std::nullopt);
}

} // namespace
} // namespace tessaline::ble
