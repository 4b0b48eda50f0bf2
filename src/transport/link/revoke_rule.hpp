#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "support/result.hpp"
#include "transport/link/link_rules.hpp"
#include "transport/protocol/trust_store.hpp"

namespace tessaline::link {

// What a Revoke from the iPad (its body after the kind) leads to on a link.
enum class RevokeStep : std::uint8_t {
  forget_peer,      // forget the peer, tell the coordinator whose it was, answer with a Revoke, end as the row says
  ignore,           // not a Revoke this link takes, and the link lets such frames pass
  unexpected_frame, // not a Revoke this link takes, and such a frame ends the session
};

// Only a bare Revoke withdraws the trust, and only on a link that takes one.
RevokeStep revoke_step(const LinkRules& rules, std::span<const std::uint8_t> body);

// The peer's stored record, read before it is removed so the coordinator can be told whose it was; none when it
// was not stored. Fails with the store's error, and then nothing was removed or nothing more is.
Result<std::optional<protocol::StoredPeer>> forget_revoked_peer(protocol::TrustStore& trust,
                                                                const protocol::PeerId& peer_id);

} // namespace tessaline::link
