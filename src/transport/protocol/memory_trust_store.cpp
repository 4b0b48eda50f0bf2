#include "transport/protocol/memory_trust_store.hpp"

#include <stdexcept>

#include "support/crypto/constant_time.hpp"

#include "transport/protocol/trust_rules.hpp"

namespace tessaline::protocol {
namespace {

template <typename T> Result<typename Mutex<T>::Guard> lock_peers(Mutex<T>& mutex) { return mutex.lock("trust store"); }

// The USB records report a poisoned lock in the words the USB transport has always shown.
template <typename T> Result<typename Mutex<T>::Guard> lock_usb(Mutex<T>& mutex) {
  auto guard = mutex.lock("usb trust");
  if (!guard)
    return fail(std::string(usb_trust_lock_poisoned));
  return guard;
}

template <typename T> void poison(Mutex<T>& mutex) {
  try {
    auto guard = mutex.lock("poisoning");
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

} // namespace

Result<std::shared_ptr<MemoryTrustStore>> MemoryTrustStore::create(crypto::RandomSource& random) {
  const auto local_id = TRY(crypto::random_array<peer_id_size>(random));
  auto seed = TRY(crypto::random_array<signing_seed_size>(random));
  auto store = std::make_shared<MemoryTrustStore>(local_id, seed);
  crypto::secure_wipe(seed);
  return store;
}

MemoryTrustStore::~MemoryTrustStore() {
  if (signing_seed_)
    crypto::secure_wipe(*signing_seed_);
}

Result<std::optional<UsbIdentity>> MemoryTrustStore::usb_identity(std::string_view device_key) {
  auto devices = TRY(lock_usb(usb_devices_));
  const auto found = devices->find(std::string(device_key));
  if (found == devices->end())
    return std::optional<UsbIdentity>{};
  return std::optional<UsbIdentity>(found->second);
}

Result<void> MemoryTrustStore::remember_usb_identity(std::string_view device_key, const UsbIdentity& identity) {
  auto devices = TRY(lock_usb(usb_devices_));
  if (usb_identity_unchanged(*devices, device_key, identity))
    return {};
  if (identity.peer_id) {
    const auto stored = TRY(peer(*identity.peer_id));
    if (!stored)
      return {};
  }
  (*devices)[std::string(device_key)] = identity;
  return {};
}

Result<std::optional<UsbHold>> MemoryTrustStore::usb_hold() {
  auto hold = TRY(lock_usb(usb_hold_));
  return *hold;
}

Result<void> MemoryTrustStore::set_usb_hold(const std::optional<UsbHold>& hold) {
  auto current = TRY(lock_usb(usb_hold_));
  if (hold && hold->peer) {
    const auto stored = TRY(peer(*hold->peer));
    if (stored)
      TRY_VOID(set_peer_wake(*stored, held_wake(stored->wake)));
  }
  *current = hold;
  return {};
}

Result<std::optional<StoredPeer>> MemoryTrustStore::peer(const PeerId& peer_id) {
  auto peers = TRY(lock_peers(peers_));
  const StoredPeer* stored = find_peer(*peers, peer_id);
  if (stored == nullptr)
    return std::optional<StoredPeer>{};
  return std::optional<StoredPeer>(*stored);
}

Result<std::vector<StoredPeer>> MemoryTrustStore::peers() {
  auto peers = TRY(lock_peers(peers_));
  return *peers;
}

Result<void> MemoryTrustStore::save_peer(const StoredPeer& peer) {
  auto peers = TRY(lock_peers(peers_));
  apply_save_peer(*peers, peer);
  return {};
}

Result<void> MemoryTrustStore::replace_peer(const StoredPeer& peer, const std::optional<StoredPeer>& expected) {
  auto peers = TRY(lock_peers(peers_));
  return apply_replace_peer(*peers, peer, expected);
}

Result<void> MemoryTrustStore::remove_peer(const PeerId& peer_id) {
  // One lock at a time, the peer first: a USB identity or hold that names the peer can only be stored while the
  // peer is still there, so whatever was stored before the peer went is cleared by the steps after it.
  {
    auto peers = TRY(lock_peers(peers_));
    remove_peers_with_id(*peers, peer_id);
  }
  {
    auto devices = TRY(lock_peers(usb_devices_));
    forget_usb_identities_of(*devices, peer_id);
  }
  auto hold = TRY(lock_peers(usb_hold_));
  release_hold_peer(*hold, peer_id);
  return {};
}

void MemoryTrustStore::poison_for_tests(Lock lock) {
  switch (lock) {
  case Lock::peers:
    poison(peers_);
    break;
  case Lock::usb_devices:
    poison(usb_devices_);
    break;
  case Lock::usb_hold:
    poison(usb_hold_);
    break;
  }
}

} // namespace tessaline::protocol
