/*
 * Holds the lookups, edits and comparisons on peer lists, USB records and wake values that a trust
 * store builds on. The functions keep no state: they change the containers passed in, and a
 * replacement that fails does so before its first write. Saving and replacing both go through
 * find_peer, which is what keeps peer ids unique in a list that started out unique. The wake
 * comparisons subtract with wraparound and read the sign of the result.
 */
#include "transport/protocol/trust_rules.hpp"

#include <algorithm>
#include <string>

#include "support/crypto/constant_time.hpp"
#include "transport/protocol/trust_store.hpp"

namespace tessaline::protocol {
namespace {

bool same_secret(const TrustSecret& a, const TrustSecret& b) { return crypto::constant_time_equal(a, b); }

// What a caller's older copy must still match: who the peer is and the trust it holds.
bool same_trust(const StoredPeer& stored, const StoredPeer& expected) {
  // Endpoint, signing key and wake are left out, so a difference in those alone does not block a
  // replacement.
  return stored.peer_id == expected.peer_id && stored.name == expected.name &&
         same_secret(stored.secret, expected.secret);
}

} // namespace

StoredPeer* find_peer(std::vector<StoredPeer>& peers, const PeerId& peer_id) {
  auto found = std::find_if(peers.begin(), peers.end(), [&](const StoredPeer& p) { return p.peer_id == peer_id; });
  return found == peers.end() ? nullptr : &*found;
}

const StoredPeer* find_peer(const std::vector<StoredPeer>& peers, const PeerId& peer_id) {
  auto found = std::find_if(peers.begin(), peers.end(), [&](const StoredPeer& p) { return p.peer_id == peer_id; });
  return found == peers.end() ? nullptr : &*found;
}

// Takes the peer by value so that a missing signing key can be filled in before the move. With a
// different secret the old key is not carried over, and the assignment clears it.
void apply_save_peer(std::vector<StoredPeer>& peers, StoredPeer peer) {
  StoredPeer* stored = find_peer(peers, peer.peer_id);
  if (stored == nullptr) {
    peers.push_back(std::move(peer));
    return;
  }
  if (!peer.signing_key && same_secret(peer.secret, stored->secret))
    peer.signing_key = stored->signing_key;
  *stored = std::move(peer);
}

// Without an expected copy this inserts or overwrites unconditionally. With one, a peer that has
// since been removed counts as changed and is not added again.
Result<void> apply_replace_peer(std::vector<StoredPeer>& peers, const StoredPeer& peer,
                                const std::optional<StoredPeer>& expected) {
  StoredPeer* stored = find_peer(peers, peer.peer_id);
  if (stored == nullptr) {
    if (expected)
      return fail(std::string(peer_trust_changed));
    peers.push_back(peer);
    return {};
  }
  if (expected && !same_trust(*stored, *expected))
    return fail(std::string(peer_trust_changed));
  *stored = peer;
  return {};
}

bool remove_peers_with_id(std::vector<StoredPeer>& peers, const PeerId& peer_id) {
  return std::erase_if(peers, [&](const StoredPeer& p) { return p.peer_id == peer_id; }) > 0;
}

void forget_usb_identities_of(std::map<std::string, UsbIdentity>& devices, const PeerId& peer_id) {
  // The presence test has to precede the dereference, since an identity may carry no peer id.
  std::erase_if(devices, [&](const auto& entry) { return entry.second.peer_id && *entry.second.peer_id == peer_id; });
}

void release_hold_peer(std::optional<UsbHold>& hold, const PeerId& peer_id) {
  if (hold && hold->peer && *hold->peer == peer_id)
    hold->peer.reset();
}

bool usb_identity_unchanged(const std::map<std::string, UsbIdentity>& devices, std::string_view device_key,
                            const UsbIdentity& identity) {
  // The map's default ordering compares std::string only, so the view has to be copied into a key
  // first.
  const auto found = devices.find(std::string(device_key));
  return found != devices.end() && found->second == identity;
}

Wake held_wake(const Wake& wake) { return Wake{wake.value, wake.compact, true}; }

// Only the low 8 bits count: stored 2 against advertised 250 gives 8, so the stored wake is ahead
// across the wrap. Equal values give 0 and a distance of 128 turns into -128; neither is ahead.
bool wake_ahead(const Wake& stored, std::uint32_t advertised) {
  return stored.compact && static_cast<std::int8_t>(static_cast<std::uint8_t>(stored.value - advertised)) > 0;
}

bool wake_newer(const Wake& stored, std::uint32_t advertised, bool eight_bit) {
  if (!stored.disconnected)
    return true;
  // Wraps like the 8-bit case: stored 0xFFFFFFFE and advertised 1 are 3 apart, so the advertised
  // value is newer.
  const std::uint32_t distance = advertised - stored.value;
  if (stored.compact || eight_bit)
    return wake_counter_newer(static_cast<std::uint8_t>(advertised), static_cast<std::uint8_t>(stored.value));
  return static_cast<std::int32_t>(distance) > 0;
}

bool wake_counter_newer(std::uint8_t counter, std::uint8_t last) {
  return static_cast<std::int8_t>(static_cast<std::uint8_t>(counter - last)) > 0;
}

} // namespace tessaline::protocol
