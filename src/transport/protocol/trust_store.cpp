/*
 * Builds the non-virtual store operations from the virtual ones. Both wake updates end in
 * replace_peer with the copy read earlier as the expected state, so a change of trust in between
 * makes them fail.
 */
#include "transport/protocol/trust_store.hpp"

namespace tessaline::protocol {

Result<void> TrustStore::mark_peer_authenticated(const PeerId& peer_id, const std::optional<Wake>& wake) {
  const auto stored = TRY(peer(peer_id));
  if (!stored)
    return fail(std::string(peer_removed_during_authentication));
  const Wake& source = wake ? *wake : stored->wake;
  return set_peer_wake(*stored, Wake{source.value, source.compact, false});
}

Result<void> TrustStore::set_peer_wake(const StoredPeer& peer, const Wake& wake) {
  // Compares with the caller's copy, not the store; an equal wake returns without any store
  // access.
  if (peer.wake == wake)
    return {};
  StoredPeer changed = peer;
  changed.wake = wake;
  return replace_peer(changed, peer);
}

Result<std::optional<StoredPeer>> TrustStore::peer_by_endpoint(std::string_view endpoint) {
  auto all = TRY(peers());
  for (auto& stored : all) {
    if (stored.endpoint && *stored.endpoint == endpoint)
      return std::optional<StoredPeer>(std::move(stored));
  }
  return std::optional<StoredPeer>{};
}

} // namespace tessaline::protocol
