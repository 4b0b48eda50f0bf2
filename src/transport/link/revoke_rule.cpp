/*
 * Decides what a Revoke frame leads to on a link, and takes the revoked peer out of the trust
 * store.
 */
#include "transport/link/revoke_rule.hpp"

namespace tessaline::link {

RevokeStep revoke_step(const LinkRules& rules, std::span<const std::uint8_t> body) {
  // A Revoke with a body falls through as on a link that takes none: Bluetooth ends the session,
  // Wi-Fi ignores it.
  if (rules.revoke != RevokeEnding::not_taken && body.empty())
    return RevokeStep::forget_peer;
  return rules.unexpected_frame_ends_session ? RevokeStep::unexpected_frame : RevokeStep::ignore;
}

Result<std::optional<protocol::StoredPeer>> forget_revoked_peer(protocol::TrustStore& trust,
                                                                const protocol::PeerId& peer_id) {
  auto stored = trust.peer(peer_id);
  if (!stored)
    return std::unexpected(stored.error());
  // Runs even when no record was found; an error here also discards the record just read.
  if (auto removed = trust.remove_peer(peer_id); !removed)
    return std::unexpected(removed.error());
  return std::move(*stored);
}

} // namespace tessaline::link
