/*
 * Runs the receiver's half of a two-step pairing over the cable: an offer is answered with a new
 * secret, then a commit stores the peer. Frames enter at handle_usb_trust_frame, which parses
 * them, picks the identity for their environment and goes to offer_step or commit_step by the
 * committed flag. The steps meet only in the session's UsbTrustState: an accepted offer leaves a
 * pending record, a commit consumes it and, once stored, sets the outcome. From then on further
 * frames are refused.
 */
#include "transport/usb/usb_trust_exchange.hpp"

#include <algorithm>

namespace tessaline::usb {

namespace {

using Outcome = TransportResult<std::optional<std::vector<std::uint8_t>>>;

std::unexpected<TransportError> invalid_exchange() {
  return std::unexpected(TransportError{TransportError::UsbHandshake{std::string(invalid_usb_trust_exchange)}});
}

std::unexpected<TransportError> trust_failure(const Error& error) {
  return std::unexpected(TransportError{TransportError::Trust{error.message}});
}

// The offer's endpoint text carries an environment name here, and only an exact match counts.
std::optional<protocol::WifiEnvironment> parse_environment(std::string_view endpoint) {
  if (endpoint == protocol::environment_name(protocol::WifiEnvironment::production))
    return protocol::WifiEnvironment::production;
  if (endpoint == protocol::environment_name(protocol::WifiEnvironment::lab))
    return protocol::WifiEnvironment::lab;
  return std::nullopt;
}

Outcome commit_step(UsbTrustState& state, const Offer& offer, const UsbTrustIdentity& identity) {
  // Taken out before any check, so a commit uses up the pending offer even when it mismatches or
  // the store fails; pairing then needs a new offer.
  std::optional<UsbTrustPending> pending = std::exchange(state.pending, std::nullopt);
  if (!pending || pending->offer != offer)
    return invalid_exchange();
  if (!pending->previous) {
    // The store's replace without an expected record would overwrite a peer paired meanwhile (over Bluetooth,
    // say); a commit made against an empty slot requires the slot to still be empty.
    auto current = identity.store->peer(pending->peer.peer_id);
    if (!current)
      return trust_failure(current.error());
    if (*current)
      return trust_failure(Error{std::string(protocol::peer_trust_changed)});
  }
  // The record seen at offer time goes along as the expected one, tying the write to what the
  // offer was based on.
  if (auto stored = identity.store->replace_peer(pending->peer, pending->previous); !stored)
    return trust_failure(stored.error());
  state.outcome = UsbTrustOutcome{identity.environment, pending->peer.peer_id};
  return std::optional<std::vector<std::uint8_t>>{};
}

Outcome offer_step(UsbTrustState& state, const Offer& offer, const UsbTrustIdentity& identity,
                   std::string_view computer_name, crypto::RandomSource& random) {
  // One offer at a time: a second one arriving before the commit is refused and leaves the first
  // pending.
  if (state.pending || offer.version != usb_trust_version || !is_valid_offer_model(offer.model) ||
      !is_valid_computer_name(computer_name))
    return invalid_exchange();
  const auto peer_id = decode_base64_exact<16>(offer.device_id);
  const auto signing_key = decode_base64_exact<32>(offer.signing_public_key);
  const auto nonce = decode_base64_exact<16>(offer.nonce);
  if (!peer_id || !signing_key || !nonce)
    return invalid_exchange();

  auto previous = identity.store->peer(*peer_id);
  if (!previous)
    return trust_failure(previous.error());
  // A public key proves nothing by itself, so the stored secret is never handed out: every reply carries a
  // fresh one. Only a record already bound to this very key keeps where the iPad was last reached.
  std::optional<std::string> endpoint;
  if (*previous && (*previous)->signing_key == *signing_key)
    endpoint = (*previous)->endpoint;
  auto secret = crypto::random_array<protocol::trust_secret_size>(random);
  if (!secret)
    return trust_failure(secret.error());
  auto local_id = identity.store->local_id();
  if (!local_id)
    return trust_failure(local_id.error());

  // Dereferencing the signing key relies on handle_usb_trust_frame having turned away identities
  // without one.
  auto reply = encode_trust_reply(
      TrustReply{std::string(computer_name), offer.nonce, *local_id, *secret, *identity.signing_public_key});
  if (!reply)
    return std::unexpected(TransportError{TransportError::Json{reply.error().message}});
  if (reply->size() > usb_trust_reply_max_bytes)
    return invalid_exchange();

  protocol::StoredPeer peer{*peer_id, offer.model,  *secret,
                            endpoint, *signing_key, protocol::Wake{offer.wake, false, false}};
  const bool lab = identity.environment == protocol::WifiEnvironment::lab;
  // No error is returned from here on, so a refused offer leaves the state as it was. The revoke
  // record is set before the commit, survives a failed one, and is replaced by the next accepted
  // offer.
  state.revoke = UsbRevokeRecord{identity.environment, *peer_id,
                                 protocol::host_revoke_tag(*secret, lab, *peer_id, *local_id, *nonce)};
  // With the flag already set, commit_step can compare whole offers: a commit that changes wake
  // from 5 to 6 does not match.
  Offer expected = offer;
  expected.committed = true;
  state.pending = UsbTrustPending{std::move(expected), std::move(peer), std::move(*previous)};
  return std::optional<std::vector<std::uint8_t>>(std::in_place, reply->begin(), reply->end());
}

} // namespace

Outcome handle_usb_trust_frame(UsbTrustState& state, std::span<const std::uint8_t> payload,
                               std::span<const UsbTrustIdentity> identities, std::string_view computer_name,
                               crypto::RandomSource& random) {
  if (payload.size() > usb_trust_offer_max_bytes || state.outcome)
    return invalid_exchange();
  auto offer = parse_offer(payload);
  if (!offer)
    return invalid_exchange();
  const auto environment = parse_environment(offer->endpoint);
  if (!environment)
    return invalid_exchange();
  // The first identity for the environment decides; a later duplicate is not tried, even if the
  // first lacks a key or store.
  const auto identity = std::ranges::find_if(
      identities, [&](const UsbTrustIdentity& candidate) { return candidate.environment == *environment; });
  // An environment this receiver offers no identity for is not an error of the iPad's: say nothing.
  if (identity == identities.end() || !identity->signing_public_key || !identity->store)
    return std::optional<std::vector<std::uint8_t>>{};
  // Version, model and key lengths are checked for offers only, since a commit must equal an offer
  // that already passed.
  if (offer->committed)
    return commit_step(state, *offer, *identity);
  return offer_step(state, *offer, *identity, computer_name, random);
}

} // namespace tessaline::usb
