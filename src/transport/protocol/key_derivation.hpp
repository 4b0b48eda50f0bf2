#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "support/crypto/sha256.hpp"
#include "transport/protocol/pairing_message.hpp"
#include "transport/protocol/secure_channel_error.hpp"

namespace tessaline::protocol {

using Key32 = crypto::FixedView<32>;
using Tag = std::array<std::uint8_t, 32>;

struct PairingKeys {
  std::string pairing_code; // six decimal digits
  std::array<std::uint8_t, 32> trust_secret{};
  std::array<std::uint8_t, 64> session_keys{}; // 0..31 Windows to iPad, 32..63 iPad to Windows
  std::array<std::uint8_t, 32> transcript_hash{};
  std::array<std::uint8_t, 32> handshake_key{};
};

enum class PairingSide { Windows, Ipad };

// HMAC-SHA-256 under a 32-byte key over the concatenation of the parts.
Tag hmac_sha256_parts(Key32 key, std::initializer_list<crypto::ByteView> parts);
// Succeeds when `expected` is 32 bytes and equals the computed tag (constant time); else AuthenticationFailed.
SecureResult<void> verify_hmac_sha256_parts(Key32 key, std::initializer_list<crypto::ByteView> parts,
                                            crypto::ByteView expected);

// The transcript binds both messages, the receiver's first. With a stored secret (resumption) the salt is keyed by
// it, so only the two holders of that secret arrive at the same keys.
SecureResult<PairingKeys> derive_handshake_keys(Key32 shared_secret, const PairingMessage& receiver,
                                                const PairingMessage& ipad, std::optional<Key32> stored_secret);

// First four digest bytes big-endian, modulo 1,000,000, as six digits with leading zeros.
std::string pairing_code_from_digest(crypto::FixedView<32> digest);

Tag confirm_tag(const PairingKeys& keys, PairingSide side);
SecureResult<void> verify_confirm_tag(const PairingKeys& keys, PairingSide side, crypto::ByteView received);

Tag resume_request_tag(Key32 stored_secret, const PairingMessage& receiver);
// What the iPad puts into its message's authentication field; `receiver` carries its own request tag.
Tag resume_response_tag(Key32 stored_secret, const PairingMessage& receiver, const PairingMessage& ipad);
SecureResult<void> verify_resume_response(Key32 stored_secret, const PairingMessage& receiver,
                                          const PairingMessage& ipad);

// The USB trust exchange's tag over the environment, the iPad's device id, the receiver's local id and a nonce.
Tag host_revoke_tag(Key32 secret, bool lab, crypto::FixedView<16> device_id, crypto::FixedView<16> local_id,
                    crypto::FixedView<16> nonce);

} // namespace tessaline::protocol
