// The rules every TrustStore keeps, run against the persistent store and the one kept for the run.

#include <gtest/gtest.h>

#include "app/trust/file_trust_store.hpp"
#include "support/crypto/random_source.hpp"
#include "tests/app/trust/trust_samples.hpp"
#include "tests/support/scratch_environment.hpp"
#include "transport/protocol/memory_trust_store.hpp"

namespace tessaline::trust {
namespace {

using protocol::StoredPeer;
using protocol::UsbHold;
using protocol::UsbIdentity;
using protocol::Wake;
using testing::filled;
using testing::sample_peer;

// The name ends up in the test name, so it may hold just letters, digits and underscores.
struct StoreKind {
  std::string name;
  bool persistent;
};

// GoogleTest builds a new fixture for each test, so each starts with its own store. The scratch
// folder is declared before the profile variable, whose value is made from its path, and both
// exist before SetUp opens the persistent store. Keep that order, or the store could be opened
// with the real user profile.
class TrustStoreContract : public ::testing::TestWithParam<StoreKind> {
protected:
  void SetUp() override {
    if (GetParam().persistent) {
      auto opened = open_trust_store(production_trust_file);
      // A failed assertion here ends SetUp, and GoogleTest then skips the test body, so no test
      // runs with a null store_.
      ASSERT_TRUE(opened) << opened.error().message;
      store_ = *opened;
    } else {
      // The fixed seed makes the in-memory store start the same way on each run.
      crypto::DeterministicRandomSource random(1);
      store_ = protocol::MemoryTrustStore::create(random).value();
    }
  }

  protocol::TrustStore& store() { return *store_; }
  // Unwraps twice, first the result of the call and then the optional peer, so it is meant for ids
  // known to be stored. Tests for an absent peer call peer() themselves.
  StoredPeer stored(std::uint8_t id) { return store().peer(filled<16>(id)).value().value(); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    // The list gets a name because the loop would otherwise run over part of a temporary that may
    // already be gone. The names come back in stored order, which some tests compare.
    const auto all = store().peers().value();
    for (const auto& peer : all)
      out.push_back(peer.name);
    return out;
  }

  ::tessaline::testing::ScratchFolder scratch_;
  ::tessaline::testing::ScopedEnvironment profile_{"USERPROFILE", (scratch_.path() / "profile").string()};
  std::shared_ptr<protocol::TrustStore> store_;
};

TEST_P(TrustStoreContract, SavePeerAppendsNewPeersAndReplacesKnownOnesInPlace) {
  ASSERT_TRUE(store().save_peer(sample_peer(1, "one")));
  ASSERT_TRUE(store().save_peer(sample_peer(2, "two")));
  // Saving id 1 again must keep it in first place, so the expected list has the new name before
  // "two" and still has two entries.
  ASSERT_TRUE(store().save_peer(sample_peer(1, "one again")));
  EXPECT_EQ(names(), (std::vector<std::string>{"one again", "two"}));
  // An unknown id is not a failure: the call succeeds and holds an empty optional.
  EXPECT_FALSE(store().peer(filled<16>(9)).value());
}

// A saved record without a signing key takes over the stored one if the secret is unchanged. With
// a new secret the old key is dropped, and a key that comes with the record is stored as given.
TEST_P(TrustStoreContract, SavePeerKeepsTheSigningKeyOnlyForTheSameSecret) {
  auto paired = sample_peer(1, "one");
  paired.signing_key = filled<32>(77);
  ASSERT_TRUE(store().save_peer(paired));

  auto same_secret = sample_peer(1, "renamed");
  ASSERT_TRUE(store().save_peer(same_secret));
  EXPECT_EQ(stored(1).signing_key, filled<32>(77));
  EXPECT_EQ(stored(1).name, "renamed");

  auto repaired = sample_peer(1, "renamed");
  // The stored secret starts at 101, so one starting at 5 counts as a new pairing and key 77 must
  // not survive it.
  repaired.secret = filled<32>(5);
  ASSERT_TRUE(store().save_peer(repaired));
  EXPECT_FALSE(stored(1).signing_key);

  auto with_key = repaired;
  with_key.signing_key = filled<32>(88);
  ASSERT_TRUE(store().save_peer(with_key));
  EXPECT_EQ(stored(1).signing_key, filled<32>(88));
}

// The expected record is what the caller read before a longer operation. The replacement is
// refused if id, name or secret have changed since, so a result for an old pairing cannot
// overwrite a newer one.
TEST_P(TrustStoreContract, ReplacePeerComparesIdNameAndSecretOfTheExpectedRecord) {
  auto original = sample_peer(1, "one");
  original.endpoint = "old-endpoint";
  ASSERT_TRUE(store().save_peer(original));

  // Only the endpoint, key or wake differ from what the caller read: the replacement goes through, every field.
  auto read_earlier = original;
  read_earlier.endpoint = "what-the-caller-saw";
  read_earlier.wake = {1, true, true};
  auto next = original;
  next.endpoint = "new-endpoint";
  next.signing_key = filled<32>(3);
  next.wake = {4, false, true};
  ASSERT_TRUE(store().replace_peer(next, read_earlier));
  EXPECT_EQ(stored(1), next);

  auto other_secret = next;
  other_secret.secret = filled<32>(9);
  auto other_name = next;
  other_name.name = "other name";
  // Each stale copy differs from the stored record in one field, so each comparison is tested
  // alone. The attempt has a name of its own, and the last check would show it had it been
  // written.
  for (const auto& stale : {other_secret, other_name}) {
    auto attempt = store().replace_peer(sample_peer(1, "attempt"), stale);
    ASSERT_FALSE(attempt);
    EXPECT_EQ(attempt.error().message, "peer trust changed during wireless authentication");
    EXPECT_EQ(stored(1), next);
  }
}

TEST_P(TrustStoreContract, ReplacePeerAppendsOnlyWithoutAnExpectedRecord) {
  const auto absent = sample_peer(5, "five");
  // The expected record equals the new one, yet nothing is stored under that id. That counts as a
  // change, since the peer may have been removed meanwhile, and nothing is added.
  auto refused = store().replace_peer(absent, absent);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "peer trust changed during wireless authentication");
  EXPECT_TRUE(store().peers().value().empty());
  ASSERT_TRUE(store().replace_peer(absent, std::nullopt));
  EXPECT_EQ(stored(5), absent);
  auto changed = absent;
  changed.secret = filled<32>(1);
  // Without an expected record there is no comparison, so a known peer is replaced too, even with
  // a different secret.
  ASSERT_TRUE(store().replace_peer(changed, std::nullopt));
  EXPECT_EQ(stored(5), changed);
}

TEST_P(TrustStoreContract, UsbHoldMarksThePeerAndAuthenticationClearsTheMarkKeepingTheWake) {
  auto peer = sample_peer(1, "one");
  peer.wake = {42, true, false};
  ASSERT_TRUE(store().save_peer(peer));
  const UsbHold hold{7, "SERIAL", filled<16>(1)};
  ASSERT_TRUE(store().set_usb_hold(hold));
  EXPECT_EQ(store().usb_hold().value(), hold);
  // Only the disconnected mark changes; value 42 and compact stay as they were.
  EXPECT_EQ(stored(1).wake, (Wake{42, true, true}));

  ASSERT_TRUE(store().mark_peer_authenticated(filled<16>(1), std::nullopt));
  EXPECT_EQ(stored(1).wake, (Wake{42, true, false}));
  // The value and compact flag of the given wake are taken over, but its disconnected flag is not:
  // authentication clears the mark even when the caller passes true.
  ASSERT_TRUE(store().mark_peer_authenticated(filled<16>(1), Wake{9, false, true}));
  EXPECT_EQ(stored(1).wake, (Wake{9, false, false}));

  // A hold naming nobody stored, and no hold at all, are kept as given.
  ASSERT_TRUE(store().set_usb_hold(UsbHold{8, "OTHER", filled<16>(50)}));
  EXPECT_EQ(stored(1).wake, (Wake{9, false, false}));
  ASSERT_TRUE(store().set_usb_hold(std::nullopt));
  EXPECT_FALSE(store().usb_hold().value());
}

// Unlike removing an unknown id, which succeeds, this is an error, so the caller learns that the
// peer went away while it was authenticating.
TEST_P(TrustStoreContract, MarkingAnUnknownPeerFails) {
  auto marked = store().mark_peer_authenticated(filled<16>(3), std::nullopt);
  ASSERT_FALSE(marked);
  EXPECT_EQ(marked.error().message, "peer was removed during authentication");
}

TEST_P(TrustStoreContract, SetPeerWakeLeavesAPeerThatWasPairedAgainAlone) {
  ASSERT_TRUE(store().save_peer(sample_peer(1, "one")));
  const auto read_earlier = stored(1);
  // Setting the same wake does nothing, not even for a stale copy.
  auto repaired = sample_peer(1, "one");
  repaired.secret = filled<32>(200);
  ASSERT_TRUE(store().save_peer(repaired));
  EXPECT_TRUE(store().set_peer_wake(read_earlier, read_earlier.wake));
  // A wake that differs brings the comparison with the stored peer into play. The secret now
  // starts at 200 and not at 101, so the call is refused and the new pairing keeps its own wake.
  auto changed = store().set_peer_wake(read_earlier, Wake{1, true, false});
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message, "peer trust changed during wireless authentication");
  EXPECT_EQ(stored(1), repaired);
}

TEST_P(TrustStoreContract, PeerByEndpointFindsTheFirstExactMatch) {
  auto first = sample_peer(1, "first");
  first.endpoint = "10.0.0.2:1";
  auto second = sample_peer(2, "second");
  second.endpoint = "10.0.0.2:1";
  // The peer without an endpoint is stored first, so the search has to pass over it. An empty
  // search text must not match it either, as the last check shows.
  ASSERT_TRUE(store().save_peer(sample_peer(3, "no endpoint")));
  ASSERT_TRUE(store().save_peer(first));
  ASSERT_TRUE(store().save_peer(second));
  EXPECT_EQ(store().peer_by_endpoint("10.0.0.2:1").value()->name, "first");
  EXPECT_FALSE(store().peer_by_endpoint("10.0.0.2:").value());
  EXPECT_FALSE(store().peer_by_endpoint("").value());
}

TEST_P(TrustStoreContract, UsbIdentitiesAreKeptOnlyForStoredPeersOrForNoPeer) {
  ASSERT_TRUE(store().save_peer(sample_peer(1, "one")));
  ASSERT_TRUE(store().remember_usb_identity("dev-a", UsbIdentity{"cable iPad", filled<16>(1)}));
  // The call reports success although peer 9 is unknown and nothing is kept. A caller that needs
  // to know has to read the identity back.
  ASSERT_TRUE(store().remember_usb_identity("dev-b", UsbIdentity{"stranger", filled<16>(9)}));
  ASSERT_TRUE(store().remember_usb_identity("dev-c", UsbIdentity{"unpaired", std::nullopt}));
  EXPECT_EQ(store().usb_identity("dev-a").value(), (UsbIdentity{"cable iPad", filled<16>(1)}));
  EXPECT_FALSE(store().usb_identity("dev-b").value());
  EXPECT_EQ(store().usb_identity("dev-c").value(), (UsbIdentity{"unpaired", std::nullopt}));
  // An unknown peer does not wipe what the key held before either.
  ASSERT_TRUE(store().remember_usb_identity("dev-a", UsbIdentity{"renamed", filled<16>(9)}));
  EXPECT_EQ(store().usb_identity("dev-a").value()->name, "cable iPad");
}

TEST_P(TrustStoreContract, RemovePeerClearsItsHoldPeerAndUsbIdentitiesOnly) {
  ASSERT_TRUE(store().save_peer(sample_peer(1, "one")));
  ASSERT_TRUE(store().save_peer(sample_peer(2, "two")));
  ASSERT_TRUE(store().remember_usb_identity("of-one", UsbIdentity{"a", filled<16>(1)}));
  ASSERT_TRUE(store().remember_usb_identity("also-of-one", UsbIdentity{"b", filled<16>(1)}));
  ASSERT_TRUE(store().remember_usb_identity("of-two", UsbIdentity{"c", filled<16>(2)}));
  ASSERT_TRUE(store().remember_usb_identity("of-nobody", UsbIdentity{"d", std::nullopt}));
  ASSERT_TRUE(store().set_usb_hold(UsbHold{3, "S", filled<16>(1)}));

  ASSERT_TRUE(store().remove_peer(filled<16>(1)));
  EXPECT_EQ(names(), (std::vector<std::string>{"two"}));
  EXPECT_FALSE(store().usb_identity("of-one").value());
  EXPECT_FALSE(store().usb_identity("also-of-one").value());
  EXPECT_TRUE(store().usb_identity("of-two").value());
  EXPECT_TRUE(store().usb_identity("of-nobody").value());
  // The hold itself outlives the peer: attachment and serial stay, and just the link to the
  // removed peer is cleared.
  EXPECT_EQ(store().usb_hold().value(), (UsbHold{3, "S", std::nullopt}));
  // Removing an id that is not there succeeds.
  EXPECT_TRUE(store().remove_peer(filled<16>(1)));
}

TEST_P(TrustStoreContract, ResultsAreCopies) {
  ASSERT_TRUE(store().save_peer(sample_peer(1, "one")));
  auto copy = store().peers().value();
  // Changing the returned list must not reach the store, so a change has to go through one of its
  // methods.
  copy[0].name = "changed outside";
  EXPECT_EQ(stored(1).name, "one");
  EXPECT_EQ(store().local_id().value(), store().local_id().value());
}

// Runs each test above once per kind. Another kind of store needs an entry here and its own branch
// in SetUp.
INSTANTIATE_TEST_SUITE_P(Stores, TrustStoreContract,
                         ::testing::Values(StoreKind{"file", true}, StoreKind{"memory", false}),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace tessaline::trust
