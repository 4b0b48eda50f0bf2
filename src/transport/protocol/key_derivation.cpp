#include "transport/protocol/key_derivation.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "support/crypto/constant_time.hpp"
#include "support/crypto/hkdf.hpp"
#include "support/crypto/hmac.hpp"

namespace tessaline::protocol {
namespace {

using crypto::as_bytes;

SecureResult<void> check_modes(const PairingMessage& receiver, const PairingMessage& ipad, bool has_stored_secret) {
  const bool consistent = !ipad.pairing_fallback && (receiver.resume || !receiver.pairing_fallback) &&
                          receiver.resume == ipad.resume && receiver.resume == has_stored_secret;
  if (!consistent)
    return secure_fail(SecureChannelErrorKind::PairingModeMismatch);
  return {};
}

template <std::size_t N>
SecureResult<std::array<std::uint8_t, N>> expand(crypto::ByteView prk, std::string_view label) {
  auto okm = crypto::hkdf_sha256_expand(prk, as_bytes(label), N);
  if (!okm)
    return secure_fail(SecureChannelErrorKind::KeyDerivationFailed);
  std::array<std::uint8_t, N> out{};
  std::copy(okm->begin(), okm->end(), out.begin());
  crypto::secure_wipe(*okm);
  return out;
}

} // namespace

Tag hmac_sha256_parts(Key32 key, std::initializer_list<crypto::ByteView> parts) {
  return crypto::hmac_sha256_parts(key, parts);
}

SecureResult<void> verify_hmac_sha256_parts(Key32 key, std::initializer_list<crypto::ByteView> parts,
                                            crypto::ByteView expected) {
  const Tag computed = hmac_sha256_parts(key, parts);
  if (expected.size() != computed.size() || !crypto::constant_time_equal(computed, expected))
    return secure_fail(SecureChannelErrorKind::AuthenticationFailed);
  return {};
}

std::string pairing_code_from_digest(crypto::FixedView<32> digest) {
  const std::uint32_t value = std::uint32_t{digest[0]} << 24 | std::uint32_t{digest[1]} << 16 |
                              std::uint32_t{digest[2]} << 8 | std::uint32_t{digest[3]};
  return fmt::format("{:06}", value % 1'000'000);
}

SecureResult<PairingKeys> derive_handshake_keys(Key32 shared_secret, const PairingMessage& receiver,
                                                const PairingMessage& ipad, std::optional<Key32> stored_secret) {
  if (auto checked = check_modes(receiver, ipad, stored_secret.has_value()); !checked)
    return std::unexpected(checked.error());

  PairingKeys keys;
  const PairingHeader receiver_header = encode_pairing_header(receiver);
  const PairingHeader ipad_header = encode_pairing_header(ipad);
  keys.transcript_hash = crypto::sha256_parts({receiver_header, ipad_header});

  const std::array<std::uint8_t, 32> salt =
      stored_secret ? hmac_sha256_parts(*stored_secret, {as_bytes(resume_salt_label), keys.transcript_hash})
                    : keys.transcript_hash;
  auto prk1 = crypto::hkdf_sha256_extract(salt, shared_secret);
  auto handshake_key = expand<32>(prk1, handshake_label);
  crypto::secure_wipe(prk1);
  if (!handshake_key)
    return std::unexpected(handshake_key.error());
  keys.handshake_key = *handshake_key;

  const Tag code_digest = hmac_sha256_parts(keys.handshake_key, {as_bytes(pairing_code_label), keys.transcript_hash});
  keys.pairing_code = pairing_code_from_digest(code_digest);

  auto prk2 = crypto::hkdf_sha256_extract(keys.transcript_hash, keys.handshake_key);
  auto trust_secret = expand<32>(prk2, trust_label);
  auto session_keys = expand<64>(prk2, session_label);
  crypto::secure_wipe(prk2);
  if (!trust_secret)
    return std::unexpected(trust_secret.error());
  if (!session_keys)
    return std::unexpected(session_keys.error());
  keys.trust_secret = *trust_secret;
  keys.session_keys = *session_keys;
  return keys;
}

Tag confirm_tag(const PairingKeys& keys, PairingSide side) {
  const std::string_view label = side == PairingSide::Windows ? windows_confirm_label : ipad_confirm_label;
  return hmac_sha256_parts(keys.handshake_key, {as_bytes(label), keys.transcript_hash});
}

SecureResult<void> verify_confirm_tag(const PairingKeys& keys, PairingSide side, crypto::ByteView received) {
  const std::string_view label = side == PairingSide::Windows ? windows_confirm_label : ipad_confirm_label;
  return verify_hmac_sha256_parts(keys.handshake_key, {as_bytes(label), keys.transcript_hash}, received);
}

Tag resume_request_tag(Key32 stored_secret, const PairingMessage& receiver) {
  return hmac_sha256_parts(stored_secret, {as_bytes(resume_request_label), encode_pairing_header(receiver)});
}

Tag resume_response_tag(Key32 stored_secret, const PairingMessage& receiver, const PairingMessage& ipad) {
  return hmac_sha256_parts(stored_secret, {as_bytes(resume_response_label), encode_pairing_header(receiver),
                                           receiver.authentication, encode_pairing_header(ipad)});
}

SecureResult<void> verify_resume_response(Key32 stored_secret, const PairingMessage& receiver,
                                          const PairingMessage& ipad) {
  return verify_hmac_sha256_parts(stored_secret,
                                  {as_bytes(resume_response_label), encode_pairing_header(receiver),
                                   receiver.authentication, encode_pairing_header(ipad)},
                                  ipad.authentication);
}

Tag host_revoke_tag(Key32 secret, bool lab, crypto::FixedView<16> device_id, crypto::FixedView<16> local_id,
                    crypto::FixedView<16> nonce) {
  const std::string_view suffix = lab ? lab_environment_suffix : production_environment_suffix;
  return hmac_sha256_parts(secret, {as_bytes(host_revoke_prefix), as_bytes(suffix), device_id, local_id, nonce});
}

} // namespace tessaline::protocol
