#pragma once

#include <initializer_list>

#include "support/crypto/sha256.hpp"

namespace tessaline::crypto {

// HMAC-SHA-256 (RFC 2104) under a key of any length.
Sha256Digest hmac_sha256(ByteView key, ByteView data);
// HMAC-SHA-256 over the concatenation of the parts, in order.
Sha256Digest hmac_sha256_parts(ByteView key, std::span<const ByteView> parts);
Sha256Digest hmac_sha256_parts(ByteView key, std::initializer_list<ByteView> parts);

} // namespace tessaline::crypto
