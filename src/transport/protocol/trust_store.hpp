#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"
#include "transport/protocol/trust_records.hpp"

namespace tessaline::protocol {

inline constexpr std::string_view trust_lock_poisoned = "trust store lock poisoned";
// What the USB operations report for a poisoned lock.
inline constexpr std::string_view usb_trust_lock_poisoned = "poisoned lock: another task failed inside";
inline constexpr std::string_view peer_removed_during_authentication = "peer was removed during authentication";
inline constexpr std::string_view peer_trust_changed = "peer trust changed during wireless authentication";

// The one way every transport, the coordinator and the Wi-Fi manager reach the trusted peers. Results are copies;
// nothing hands out a reference into the store. Operations appear in their fixed order.
class TrustStore {
public:
  virtual ~TrustStore() = default;

  virtual Result<std::optional<UsbIdentity>> usb_identity(std::string_view device_key) = 0;
  // Nothing is stored (and the call still succeeds) for an identity naming a peer that is not stored.
  virtual Result<void> remember_usb_identity(std::string_view device_key, const UsbIdentity& identity) = 0;
  virtual Result<std::optional<UsbHold>> usb_hold() = 0;
  // A hold naming a stored peer marks that peer's wake as disconnected.
  virtual Result<void> set_usb_hold(const std::optional<UsbHold>& hold) = 0;
  // Provided: clears `disconnected`, taking value and compact from `wake` or, without one, from the stored wake.
  Result<void> mark_peer_authenticated(const PeerId& peer_id, const std::optional<Wake>& wake);
  // Provided: `peer` is the copy the caller read; a peer changed or removed since then is left alone.
  Result<void> set_peer_wake(const StoredPeer& peer, const Wake& wake);
  virtual Result<LocalId> local_id() = 0;
  // The seed the receiver's wireless identity is made from; none for a store kept without one. It is the secret
  // signing key: it leaves the store only to make that identity.
  virtual Result<std::optional<SigningSeed>> signing_seed() = 0;
  virtual Result<std::optional<StoredPeer>> peer(const PeerId& peer_id) = 0;
  virtual Result<std::vector<StoredPeer>> peers() = 0;
  // Provided: the first stored peer whose endpoint equals `endpoint` byte for byte.
  Result<std::optional<StoredPeer>> peer_by_endpoint(std::string_view endpoint);
  virtual Result<void> save_peer(const StoredPeer& peer) = 0;
  // With `expected`, the stored peer must still equal it in peer_id, name and secret.
  virtual Result<void> replace_peer(const StoredPeer& peer, const std::optional<StoredPeer>& expected) = 0;
  virtual Result<void> remove_peer(const PeerId& peer_id) = 0;
};

} // namespace tessaline::protocol
