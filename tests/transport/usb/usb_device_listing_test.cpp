/*
 * Checks how an attached USB device is described for a listing, and how a USB record leads to a
 * stored peer, both against an in-memory trust store. Peers are saved first, because the id, name
 * and trust shown depend on whether the store knows the device's peer id. A poisoned lock stands
 * for a failing store.
 */
#include <gtest/gtest.h>

#include "transport/protocol/memory_trust_store.hpp"
#include "transport/usb/usb_device_listing.hpp"

namespace tessaline::usb {
namespace {

using protocol::StoredPeer;
using protocol::WifiEnvironment;

// All sixteen bytes differ, so the hex in the expected ids also fixes their order.
const protocol::PeerId peer_id = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

TEST(DescribeUsbDevice, ListsUnknownAndTrustedIpads) {
  auto store = std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{});
  const protocol::PeerId other{9};
  ASSERT_TRUE(store->save_peer(StoredPeer{peer_id, "Studio iPad", {}, std::nullopt, std::nullopt, {}}));
  ASSERT_TRUE(store->save_peer(StoredPeer{other, "Desk iPad", {}, "ble-id:desk", std::nullopt, {}}));
  struct Case {
    WifiEnvironment environment;
    AttachedUsbDevice device;
    bool connected;
    UsbDeviceListing expected;
  };
  // A device without a peer id, or with one the store lacks, is listed as "usb:" plus its device
  // number under the name "iPad". A known peer gets its stored name and an id whose prefix follows
  // the environment, unless an id was saved with it, as with "ble-id:desk". The last flag repeats
  // `connected`.
  const std::vector<Case> cases = {
      {WifiEnvironment::production, {7, std::nullopt}, false, {"usb:7", "iPad", false, false}},
      {WifiEnvironment::production, {4294967295u, protocol::PeerId{1}}, true, {"usb:4294967295", "iPad", false, true}},
      {WifiEnvironment::lab,
       {7, peer_id},
       false,
       {"wifi-lab:00112233445566778899aabbccddeeff", "Studio iPad", true, false}},
      {WifiEnvironment::production,
       {7, peer_id},
       true,
       {"wifi:00112233445566778899aabbccddeeff", "Studio iPad", true, true}},
      {WifiEnvironment::lab, {3, other}, false, {"ble-id:desk", "Desk iPad", true, false}},
  };
  for (const auto& [environment, device, connected, expected] : cases) {
    auto listing = describe_usb_device(*store, environment, device, connected);
    ASSERT_TRUE(listing) << listing.error().message();
    EXPECT_EQ(*listing, expected);
  }
}

TEST(DescribeUsbDevice, StoreFailureIsATrustError) {
  protocol::MemoryTrustStore store(protocol::LocalId{});
  store.poison_for_tests(protocol::MemoryTrustStore::Lock::peers);
  auto listing = describe_usb_device(store, WifiEnvironment::production, {7, peer_id}, false);
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().message(), "trust store: trust store lock poisoned");
  // Without a peer id the store is not asked.
  EXPECT_TRUE(describe_usb_device(store, WifiEnvironment::production, {7, std::nullopt}, false));
}

TEST(UsbRecordPeer, IsTheStoredPeerTheRecordNames) {
  protocol::MemoryTrustStore store(protocol::LocalId{});
  ASSERT_TRUE(store.save_peer(StoredPeer{peer_id, "Studio iPad", {}, std::nullopt, std::nullopt, {}}));
  // The outer result says whether the store could be read, the inner optional whether a peer was
  // found. The name comes from the stored peer, not from the record's "iPad Pro".
  EXPECT_EQ((*usb_record_peer(store, {"iPad Pro", peer_id}))->name, "Studio iPad");
  // A record without a peer id and one naming an unsaved peer both succeed with an empty optional.
  EXPECT_FALSE(*usb_record_peer(store, {"iPad Pro", std::nullopt}));
  EXPECT_FALSE(*usb_record_peer(store, {"iPad Pro", protocol::PeerId{5}}));
}

} // namespace
} // namespace tessaline::usb
