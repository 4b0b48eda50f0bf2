/*
 * Checks how choose_device picks one device from a scan table, using an in-memory trust store and
 * a set of wake counters. A selection is matched by key or endpoint and needs neither a settled
 * table nor a wake token. Without one, a device is chosen when its token leads to exactly one
 * trusted peer, names this receiver and has a counter newer than the last one known. An accepted
 * counter is kept in the wake counters, so calls in the same test affect each other.
 */
#include "transport/ble/device_choice.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "transport/protocol/memory_trust_store.hpp"
#include "transport/protocol/trust_rules.hpp"

namespace tessaline::ble {
namespace {

using protocol::PeerId;
using protocol::StoredPeer;

const protocol::LocalId receiver_id{0x10, 0x20, 0x30, 0x40, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const PeerId alice{0xAB, 0xCD, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
const PeerId bob{0x12, 0x34, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
const PeerId alice_twin{0xAB, 0xCD, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}; // the same first two bytes

StoredPeer peer(const PeerId& id, std::optional<std::string> endpoint = std::nullopt) {
  StoredPeer stored;
  stored.peer_id = id;
  stored.name = "iPad";
  stored.endpoint = std::move(endpoint);
  return stored;
}

DiscoveredDevice device(std::uint64_t address, std::optional<CompactWake> wake = std::nullopt) {
  DiscoveredDevice found;
  found.address = address;
  found.address_type = 1;
  found.name = "iPad";
  found.compact_wake = wake;
  return found;
}

// Builds the token a device would advertise: two bytes of the peer id, four of the receiver id and
// the counter. For alice with counter 7 that is AB CD 10 20 30 40 07.
CompactWake wake_for(const PeerId& id, std::uint8_t counter, const protocol::LocalId& receiver = receiver_id) {
  return {id[0], id[1], receiver[0], receiver[1], receiver[2], receiver[3], counter};
}

class DeviceChoice : public ::testing::Test {
protected:
  protocol::MemoryTrustStore trust{receiver_id};
  // Lives as long as the test, so a counter accepted by one choose() is refused when a later one
  // offers it again.
  WakeCounters counters;
  std::set<std::string> skipped;

  void store(const StoredPeer& stored) { ASSERT_TRUE(trust.save_peer(stored)); }

  // Expects the call itself to succeed; an empty result means that no device was chosen. Tests of
  // errors must call choose_device directly.
  std::optional<ChosenCandidate> choose(std::vector<DiscoveredDevice> table,
                                        std::optional<std::string> selection = std::nullopt, bool settled = true) {
    auto chosen = choose_device(ChoiceInputs{table, selection, settled, skipped}, trust, counters);
    EXPECT_TRUE(chosen) << chosen.error().message();
    return chosen ? *chosen : std::nullopt;
  }
};

TEST_F(DeviceChoice, ASelectionPicksTheDeviceByKeyByWifiEndpointOrByStoredEndpoint) {
  store(peer(alice, "ble-id:alice"));
  auto with_id = device(0xA);
  with_id.stable_id = "ble-id:alice";
  const std::vector<DiscoveredDevice> table = {device(0x1), with_id};

  // The address 0xA written as twelve hex digits. The device is found by it although its own key,
  // as the next check shows, is the stable id.
  auto by_address = choose(table, "ble:00000000000A");
  ASSERT_TRUE(by_address);
  EXPECT_EQ(by_address->key, "ble-id:alice");
  EXPECT_EQ(by_address->peer_id, alice);
  EXPECT_EQ(by_address->directed_wake, std::nullopt);

  // Here the text is alice's peer id in hex. It matches nothing in the table itself; the way leads
  // from the stored peer to its endpoint "ble-id:alice" and from there to the device.
  auto by_wifi = choose(table, "wifi:abcd0101010101010101010101010101");
  ASSERT_TRUE(by_wifi);
  EXPECT_EQ(by_wifi->device.address, 0xAu);

  auto plain = choose(table, "ble:000000000001");
  ASSERT_TRUE(plain);
  // No stored peer has this device as its endpoint, so it is chosen without an identity.
  EXPECT_EQ(plain->peer_id, std::nullopt);

  EXPECT_FALSE(choose(table, "ble:000000000002"));
  // A selection needs no settling time.
  EXPECT_TRUE(choose(table, "ble:000000000001", false));
}

TEST_F(DeviceChoice, ADirectedWakeChoosesTheOneIpadThatAskedForThisReceiver) {
  store(peer(alice));
  store(peer(bob));
  // Both peers are trusted, and the first device carries no token, so the bytes AB CD alone decide
  // for alice.
  auto chosen = choose({device(0x1), device(0x2, wake_for(alice, 7))});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->device.address, 0x2u);
  EXPECT_EQ(chosen->peer_id, alice);
  EXPECT_EQ(chosen->directed_wake, std::optional<std::uint8_t>(7));
  // The counter is noted in memory only; the stored peer is left as it was.
  EXPECT_EQ((*counters.lock("wake counter"))->at(alice), 7);
  EXPECT_EQ((*trust.peer(alice))->wake, protocol::Wake{});
}

TEST_F(DeviceChoice, NoDirectedWakeWhenItIsNotBeyondDoubt) {
  struct Case {
    const char* what;
    std::vector<StoredPeer> peers;
    std::vector<DiscoveredDevice> table;
    bool settled = true;
  };
  // Its token says alice, but its stable id is the endpoint stored for bob in the case that uses
  // it. The two contradict each other, so neither is believed.
  auto stored_elsewhere = device(0x2, wake_for(alice, 7));
  stored_elsewhere.stable_id = "ble-id:bobs";
  // Nearly every row keeps the token that succeeds in the test above and spoils one condition
  // around it. LocalId{1, 2, 3, 4}, for example, puts 01 02 03 04 where this receiver's 10 20 30
  // 40 would have to stand.
  const Case cases[] = {
      {"not yet settled", {peer(alice)}, {device(0x2, wake_for(alice, 7))}, false},
      {"two trusted peers share the first two bytes",
       {peer(alice), peer(alice_twin)},
       {device(0x2, wake_for(alice, 7))}},
      {"two devices carry the same key",
       {peer(alice)},
       {device(0x2, wake_for(alice, 7)), device(0x3, wake_for(alice, 8))}},
      {"the token names another receiver",
       {peer(alice)},
       {device(0x2, wake_for(alice, 7, protocol::LocalId{1, 2, 3, 4}))}},
      {"no trusted peer has the key", {peer(bob)}, {device(0x2, wake_for(alice, 7))}},
      {"the device is stored under another peer", {peer(alice), peer(bob, "ble-id:bobs")}, {stored_elsewhere}},
      {"two iPads ask at once",
       {peer(alice), peer(bob)},
       {device(0x2, wake_for(alice, 7)), device(0x3, wake_for(bob, 1))}},
      {"an empty table", {peer(alice)}, {}},
  };
  for (const Case& c : cases) {
    protocol::MemoryTrustStore store{receiver_id};
    for (const auto& stored : c.peers)
      ASSERT_TRUE(store.save_peer(stored));
    // New counters for each row, so that a 7 noted earlier can't be the reason why a later row is
    // refused.
    WakeCounters fresh;
    auto chosen = choose_device(ChoiceInputs{c.table, std::nullopt, c.settled, skipped}, store, fresh);
    ASSERT_TRUE(chosen) << c.what;
    EXPECT_EQ(*chosen, std::nullopt) << c.what;
  }
}

TEST_F(DeviceChoice, TheCounterMustBeNewerInWrapAroundOrder) {
  store(peer(alice));
  // With no counter known yet, any value is accepted; 250 then becomes the one to beat.
  ASSERT_TRUE(choose({device(0x2, wake_for(alice, 250))}));
  EXPECT_FALSE(choose({device(0x2, wake_for(alice, 250))})); // the same counter again
  EXPECT_FALSE(choose({device(0x2, wake_for(alice, 249))}));
  auto wrapped = choose({device(0x2, wake_for(alice, 3))}); // 250 → 3 is nine steps on
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->directed_wake, std::optional<std::uint8_t>(3));

  // The step is taken modulo 256 and counts as newer from 1 to 127. From 255 to 0 is one step,
  // from 0 to 127 is the longest that still counts, and 128 is already taken for older.
  EXPECT_TRUE(protocol::wake_counter_newer(0, 255));
  EXPECT_TRUE(protocol::wake_counter_newer(127, 0));
  EXPECT_FALSE(protocol::wake_counter_newer(128, 0));
  EXPECT_FALSE(protocol::wake_counter_newer(4, 4));
}

TEST_F(DeviceChoice, WithoutAKeptCounterTheStoredCompactWakeIsTheFloor) {
  auto stored = peer(alice);
  // The low byte of 0x0109 is 9, so a token with 9 is not newer and one with 10 is.
  stored.wake = protocol::Wake{0x0109, true, false};
  store(stored);
  EXPECT_FALSE(choose({device(0x2, wake_for(alice, 9))}));
  EXPECT_TRUE(choose({device(0x2, wake_for(alice, 10))}));
  // The low byte counts as a wake counter when either flag is set, as the 9 above and the 0x34
  // below show; with both clear there is no floor.
  EXPECT_EQ(stored_wake_counter(protocol::Wake{0x1234, false, false}), std::nullopt);
  EXPECT_EQ(stored_wake_counter(protocol::Wake{0x1234, false, true}), std::optional<std::uint8_t>(0x34));
}

TEST_F(DeviceChoice, ADeviceWhoseTrustWasRejectedIsSkippedButASelectionStillReachesIt) {
  store(peer(alice));
  skipped.insert("ble:000000000002");
  EXPECT_FALSE(choose({device(0x2, wake_for(alice, 7))}));
  // The skip set applies to the automatic choice alone; naming the device gets past it.
  EXPECT_TRUE(choose({device(0x2, wake_for(alice, 8))}, "ble:000000000002"));
}

TEST_F(DeviceChoice, APoisonedCounterLockIsATrustError) {
  store(peer(alice));
  try {
    // The guard is still held when the exception leaves the block, and its release during
    // unwinding is what poisons the lock.
    auto held = counters.lock("wake counter");
    throw std::runtime_error("a holder failed inside");
  } catch (const std::runtime_error&) {
  }
  const std::vector<DiscoveredDevice> table = {device(0x2, wake_for(alice, 7))};
  // Called directly, because the choose() helper would report the expected error as a failure.
  auto chosen = choose_device(ChoiceInputs{table, std::nullopt, true, skipped}, trust, counters);
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error(),
            (transport::TransportError{transport::TransportError::Trust{"poisoned lock: another task failed inside"}}));
}

} // namespace
} // namespace tessaline::ble
