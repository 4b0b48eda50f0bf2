#pragma once

#include "support/crypto/bytes.hpp"
#include "support/result.hpp"

namespace tessaline::crypto {

inline constexpr std::size_t ed25519_seed_size = 32;
inline constexpr std::size_t ed25519_public_key_size = 32;
inline constexpr std::size_t ed25519_signature_size = 64;
using Ed25519PublicKey = FixedBytes<ed25519_public_key_size>;
using Ed25519Signature = FixedBytes<ed25519_signature_size>;

// The public key of an RFC 8032 secret-key seed.
Result<Ed25519PublicKey> ed25519_public_key(FixedView<ed25519_seed_size> seed);
Result<Ed25519Signature> ed25519_sign(FixedView<ed25519_seed_size> seed, ByteView message);

// Strict verification. Beside OpenSSL's check it refuses what lets one signature or key stand for several:
// a signature that is not 64 bytes, an S not below the group order, an R of small order, a public key that is not
// canonically encoded or has small order (such a key "verifies" forged signatures such as R = identity, S = 0).
[[nodiscard]] bool ed25519_verify(FixedView<ed25519_public_key_size> public_key, ByteView message, ByteView signature);

// The explicit checks alone, exposed for tests and for stores that vet a peer's key when they first see it.
bool ed25519_point_has_small_order(FixedView<32> encoded_point);
bool ed25519_point_is_canonical(FixedView<32> encoded_point);
bool ed25519_scalar_is_canonical(FixedView<32> scalar);
// Whether the encoding names a point of the curve at all (RFC 8032 section 5.1.3: y below p, x recoverable from y,
// and no sign bit set for x = 0). A key that fails here can verify nothing and is refused before it is used.
bool ed25519_point_decompresses(FixedView<32> encoded_point);

} // namespace tessaline::crypto
