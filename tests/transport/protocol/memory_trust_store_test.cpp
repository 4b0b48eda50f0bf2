/*
 * Exercises the in-memory trust store: its creation from a random source, its answers when one of
 * its three locks is poisoned, the tie between a USB hold and the wake state of the held peer, and
 * concurrent use. Small fixed peers are built from one byte value, and results are folded to text
 * so that failures and successes fit in one table. The last test has no fixed interleaving and
 * checks only what must be true after all its threads have ended.
 */
#include <gtest/gtest.h>

#include <thread>

#include "transport/protocol/memory_trust_store.hpp"

namespace tessaline::protocol {
namespace {

using Lock = MemoryTrustStore::Lock;

// Repeats one byte through the whole id, so two ids are equal exactly when their values are, and
// id_of(1) names the same peer wherever it is written.
PeerId id_of(std::uint8_t value) {
  PeerId id{};
  id.fill(value);
  return id;
}

// The secret is built from value + 1 so that it never equals the id bytes: peer_of(1) has an id of
// ones and a secret of twos.
StoredPeer peer_of(std::uint8_t value) {
  StoredPeer peer;
  peer.peer_id = id_of(value);
  peer.name = "iPad " + std::to_string(value);
  peer.secret.fill(static_cast<std::uint8_t>(value + 1));
  return peer;
}

// Drops the value of a success, so a comparison through this helper shows only whether the call
// passed and, if not, with which message.
template <typename T> std::string text(const Result<T>& result) {
  return result ? std::string("<success>") : result.error().message;
}

// The text alone does not tell which lock was poisoned: remove_peer reports the trust store text
// even when the USB devices' lock is the bad one.
const std::string usb_poisoned = "poisoned lock: another task failed inside";
const std::string trust_poisoned = "trust store lock poisoned";

TEST(MemoryTrustStore, CreatesAnEmptyStoreWithALocalIdFromTheGenerator) {
  crypto::DeterministicRandomSource random(5);
  // Both sources have the same seed, so this one replays the bytes that create() drew from the
  // other. Its draws below must keep the order of create(): 16 bytes first, then 32.
  crypto::DeterministicRandomSource same(5);
  auto store = MemoryTrustStore::create(random).value();
  EXPECT_EQ(store->local_id().value(), crypto::random_array<16>(same).value());
  // The signing seed is drawn after the local id, so a wireless identity can be made from it.
  ASSERT_TRUE(store->signing_seed().value().has_value());
  EXPECT_EQ(*store->signing_seed().value(), crypto::random_array<32>(same).value());
  EXPECT_TRUE(store->peers().value().empty());
  EXPECT_FALSE(store->usb_hold().value());

  // Fails on every fill, so create() has to pass the generator's error on instead of returning a
  // store.
  class Broken final : public crypto::RandomSource {
    Result<void> fill(std::span<std::uint8_t>) override { return fail("system random generator failed"); }
  } broken;
  EXPECT_EQ(text(MemoryTrustStore::create(broken)), "system random generator failed");
}

// Which operations fail, and with which text, when one of the three locks is poisoned; the local id needs none.
TEST(MemoryTrustStore, APoisonedLockFailsOnlyTheOperationsThatNeedIt) {
  // The rows that expect success matter as much as the failures: they show that a poisoned lock
  // does not spread to operations on the other records.
  struct Case {
    Lock lock;
    std::vector<std::pair<std::string, std::function<std::string(MemoryTrustStore&)>>> expected;
  };
  const auto stored = peer_of(1);
  const std::vector<Case> cases{
      {Lock::peers,
       {{trust_poisoned, [&](MemoryTrustStore& s) { return text(s.peer(stored.peer_id)); }},
        {trust_poisoned, [&](MemoryTrustStore& s) { return text(s.peers()); }},
        {trust_poisoned, [&](MemoryTrustStore& s) { return text(s.save_peer(stored)); }},
        {trust_poisoned, [&](MemoryTrustStore& s) { return text(s.replace_peer(stored, std::nullopt)); }},
        {trust_poisoned, [&](MemoryTrustStore& s) { return text(s.remove_peer(stored.peer_id)); }},
        {trust_poisoned, [&](MemoryTrustStore& s) { return text(s.peer_by_endpoint("e")); }},
        {trust_poisoned, [&](MemoryTrustStore& s) { return text(s.mark_peer_authenticated(stored.peer_id, {})); }},
        // The USB records look the peer up under the peers' lock.
        {trust_poisoned,
         [&](MemoryTrustStore& s) {
           return text(s.remember_usb_identity("k", UsbIdentity{"n", stored.peer_id}));
         }},
        {trust_poisoned,
         [&](MemoryTrustStore& s) {
           return text(s.set_usb_hold(UsbHold{1, "s", stored.peer_id}));
         }},
        {"<success>", [&](MemoryTrustStore& s) { return text(s.usb_identity("k")); }},
        {"<success>",
         [&](MemoryTrustStore& s) {
           // A hold without a peer has no wake to mark, so it succeeds here although the same call
           // with a peer id fails above.
           return text(s.set_usb_hold(UsbHold{1, "s", std::nullopt}));
         }},
        {"<success>", [&](MemoryTrustStore& s) { return text(s.local_id()); }}}},
      {Lock::usb_devices,
       {{usb_poisoned, [&](MemoryTrustStore& s) { return text(s.usb_identity("k")); }},
        {usb_poisoned,
         [&](MemoryTrustStore& s) {
           return text(s.remember_usb_identity("k", UsbIdentity{"n", std::nullopt}));
         }},
        {trust_poisoned, [&](MemoryTrustStore& s) { return text(s.remove_peer(stored.peer_id)); }},
        {"<success>", [&](MemoryTrustStore& s) { return text(s.peers()); }},
        {"<success>", [&](MemoryTrustStore& s) { return text(s.usb_hold()); }}}},
      {Lock::usb_hold,
       {{usb_poisoned, [&](MemoryTrustStore& s) { return text(s.usb_hold()); }},
        {usb_poisoned, [&](MemoryTrustStore& s) { return text(s.set_usb_hold(std::nullopt)); }},
        {"<success>", [&](MemoryTrustStore& s) { return text(s.usb_identity("k")); }},
        {"<success>", [&](MemoryTrustStore& s) { return text(s.save_peer(stored)); }}}},
  };
  for (const auto& one : cases) {
    // Each lock gets its own store, since a second poisoned lock would blur the cause of a
    // failure. The peer is saved before the poisoning, because save_peer fails once the peers'
    // lock is poisoned.
    MemoryTrustStore store(id_of(9));
    ASSERT_TRUE(store.save_peer(stored));
    store.poison_for_tests(one.lock);
    for (std::size_t i = 0; i < one.expected.size(); ++i)
      EXPECT_EQ(one.expected[i].second(store), one.expected[i].first)
          << "lock " << static_cast<int>(one.lock) << ", operation " << i;
  }
}

// The first hold names no peer and is accepted. The second has to mark peer 1, which fails on the
// poisoned lock, and the first hold must still be in place afterwards rather than a half-taken
// second one.
TEST(MemoryTrustStore, AHoldWhosePeerCannotBeMarkedIsNotTaken) {
  MemoryTrustStore store(id_of(9));
  ASSERT_TRUE(store.save_peer(peer_of(1)));
  const UsbHold before{1, "first", std::nullopt};
  ASSERT_TRUE(store.set_usb_hold(before));
  store.poison_for_tests(Lock::peers);
  EXPECT_EQ(text(store.set_usb_hold(UsbHold{2, "second", id_of(1)})), trust_poisoned);
  EXPECT_EQ(store.usb_hold().value(), before);
}

TEST(MemoryTrustStore, MarksTheHeldPeerThroughItsWake) {
  MemoryTrustStore store(id_of(9));
  auto peer = peer_of(1);
  // Only the third field may change, from false to true, when the hold is taken; the 3 and the
  // first flag have to come through as they were.
  peer.wake = {3, true, false};
  ASSERT_TRUE(store.save_peer(peer));
  ASSERT_TRUE(store.set_usb_hold(UsbHold{2, "s", id_of(1)}));
  EXPECT_EQ(store.peer(id_of(1)).value()->wake, (Wake{3, true, true}));
  // Already marked: a second hold changes nothing about the peer.
  ASSERT_TRUE(store.set_usb_hold(UsbHold{3, "s", id_of(1)}));
  EXPECT_EQ(store.peer(id_of(1)).value()->wake, (Wake{3, true, true}));
}

// Every operation that takes two locks takes them in one order, so these can run side by side without waiting
// on each other forever; afterwards no USB identity names the peer that was removed last (a hold may: it is
// kept as given even for a peer that is not stored).
TEST(MemoryTrustStore, OperationsOnAllRecordsRunSideBySide) {
  auto store = std::make_shared<MemoryTrustStore>(id_of(9));
  // With 300 rounds and keys taken modulo 5, each of dev0 to dev4 is written 60 times. Results are
  // discarded, because whether peer 1 is stored at a given moment depends on the interleaving.
  constexpr int rounds = 300;
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < rounds; ++i)
      (void)store->remember_usb_identity("dev" + std::to_string(i % 5), UsbIdentity{"n", id_of(1)});
  });
  threads.emplace_back([&] {
    for (int i = 0; i < rounds; ++i)
      (void)store->set_usb_hold(UsbHold{static_cast<std::uint32_t>(i), "s", id_of(1)});
  });
  // This is the only thread that saves the peer, and its last action is a removal, so the peer
  // must be gone at the end however the threads interleave.
  threads.emplace_back([&] {
    for (int i = 0; i < rounds; ++i) {
      (void)store->save_peer(peer_of(1));
      (void)store->remove_peer(id_of(1));
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < rounds; ++i)
      (void)store->mark_peer_authenticated(id_of(1), std::nullopt);
  });
  // Operations that took their locks in opposite orders would show up here as a join that hangs,
  // not as a failed expectation.
  for (auto& thread : threads)
    thread.join();
  EXPECT_FALSE(store->peer(id_of(1)).value());
  // A late remember_usb_identity can run after the last removal, so clearing identities on removal
  // is not enough: remembering one for a missing peer must leave nothing behind either.
  for (int i = 0; i < 5; ++i)
    EXPECT_FALSE(store->usb_identity("dev" + std::to_string(i)).value());
}

} // namespace
} // namespace tessaline::protocol
