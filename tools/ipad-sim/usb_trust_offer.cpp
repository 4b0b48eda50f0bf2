/*
 * Builds the JSON of a trust offer, reads the receiver's reply strictly, and checks a later Revoke
 * token against the pair. The session keeps the offer and the parsed reply between these calls,
 * since the token is derived from values of both.
 */
#include "tools/ipad-sim/usb_trust_offer.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>

#include "support/base64.hpp"
#include "support/crypto/constant_time.hpp"
#include "transport/protocol/key_derivation.hpp"

namespace tessaline::ipad_sim {
namespace {

using nlohmann::json;

// The key must exist, because `at` throws otherwise; `parse_trust_reply` checks that first. The
// decoded length must equal N exactly: for N = 16, neither 15 nor 17 bytes pass.
template <std::size_t N> Result<std::array<std::uint8_t, N>> fixed_base64(const json& reply, const char* key) {
  const auto& value = reply.at(key);
  if (!value.is_string())
    return fail("trust reply: '{}' is not a string", key);
  auto bytes = base64_decode(value.get<std::string>());
  if (!bytes || bytes->size() != N)
    return fail("trust reply: '{}' is not Base64 of {} bytes", key, N);
  std::array<std::uint8_t, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

Result<std::string> text_of(const json& reply, const char* key) {
  if (!reply.at(key).is_string())
    return fail("trust reply: '{}' is not a string", key);
  return reply.at(key).get<std::string>();
}

} // namespace

std::string encode_trust_offer(const TrustOffer& offer) {
  nlohmann::ordered_json body;
  body["version"] = offer.version;
  body["endpoint"] = offer.endpoint;
  body["deviceID"] = base64_encode(offer.device_id);
  body["signingPublicKey"] = base64_encode(offer.signing_public_key);
  body["nonce"] = base64_encode(offer.nonce);
  body["model"] = offer.model;
  body["wake"] = offer.wake;
  body["committed"] = offer.committed;
  // Invalid UTF-8, which a script's model or endpoint could contain, is replaced; the default
  // handler would throw.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<TrustReply> parse_trust_reply(std::span<const std::uint8_t> body) {
  const json reply = json::parse(body.begin(), body.end(), nullptr, false);
  if (reply.is_discarded() || !reply.is_object())
    return fail("trust reply: not a JSON object");
  // Checking all keys up front lets the later `at` calls rely on them.
  for (const char* key : {"hostName", "hostPlatform", "nonce", "peer", "sharedSecret", "signingPublicKey", "version"})
    if (!reply.contains(key))
      return fail("trust reply: '{}' is missing", key);
  TrustReply out;
  out.host_name = TRY(text_of(reply, "hostName"));
  out.host_platform = TRY(text_of(reply, "hostPlatform"));
  out.nonce = TRY(text_of(reply, "nonce"));
  out.peer = TRY(fixed_base64<16>(reply, "peer"));
  out.shared_secret = TRY(fixed_base64<32>(reply, "sharedSecret"));
  out.signing_public_key = TRY(fixed_base64<32>(reply, "signingPublicKey"));
  const json& version = reply.at("version");
  // The JSON value must be an unsigned integer: 255 passes, while 256, -1 and 1.0 are refused.
  if (!version.is_number_unsigned() || version.get<std::uint64_t>() > 255)
    return fail("trust reply: 'version' is not an integer from 0 to 255");
  out.version = static_cast<std::uint32_t>(version.get<std::uint64_t>());
  return out;
}

bool revoke_token_matches(const TrustOffer& offer, const TrustReply& reply, std::span<const std::uint8_t> token) {
  const auto expected =
      protocol::host_revoke_tag(reply.shared_secret, offer.endpoint == "lab", offer.device_id, reply.peer, offer.nonce);
  return crypto::constant_time_equal(expected, token);
}

} // namespace tessaline::ipad_sim
