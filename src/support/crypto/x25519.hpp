#pragma once

#include "support/crypto/bytes.hpp"
#include "support/result.hpp"

namespace tessaline::crypto {

inline constexpr std::size_t x25519_key_size = 32;
using X25519Key = FixedBytes<x25519_key_size>;

// The public key (RFC 7748 X25519 of the secret with the base point).
Result<X25519Key> x25519_public_key(FixedView<x25519_key_size> secret);

// The shared secret. A peer key of small order gives an all-zero result, which would hand every derived key to
// whoever chose that peer key: it fails with "X25519 key agreement failed" like any other refused agreement.
Result<X25519Key> x25519_shared_secret(FixedView<x25519_key_size> secret, FixedView<x25519_key_size> peer_public);

} // namespace tessaline::crypto
