#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "support/result.hpp"

namespace tessaline::ipad_sim {

// The iPad's message of the USB trust exchange; the commit is the same offer with `committed` true.
struct TrustOffer {
  std::uint32_t version = 1;
  std::string endpoint = "production";
  std::array<std::uint8_t, 16> device_id{};
  std::array<std::uint8_t, 32> signing_public_key{};
  std::array<std::uint8_t, 16> nonce{};
  std::string model;
  std::uint32_t wake = 0;
  bool committed = false;
};

// Compact JSON, keys in the order version, endpoint, deviceID, signingPublicKey, nonce, model, wake,
// committed; byte strings as standard Base64.
std::string encode_trust_offer(const TrustOffer& offer);

// The receiver's reply to an offer.
struct TrustReply {
  std::string host_name;
  std::string host_platform;
  std::string nonce; // as sent back, Base64
  std::array<std::uint8_t, 16> peer{};
  std::array<std::uint8_t, 32> shared_secret{};
  std::array<std::uint8_t, 32> signing_public_key{};
  std::uint32_t version = 0;
};

// Reads a reply the way the iPad app must: one JSON object with all seven keys, the byte strings canonical
// Base64 of their exact lengths. Errors name what was wrong ("trust reply: ...").
Result<TrustReply> parse_trust_reply(std::span<const std::uint8_t> body);

// Whether a Revoke payload is the host-revoke token the receiver derives for this offer and reply.
bool revoke_token_matches(const TrustOffer& offer, const TrustReply& reply, std::span<const std::uint8_t> token);

} // namespace tessaline::ipad_sim
