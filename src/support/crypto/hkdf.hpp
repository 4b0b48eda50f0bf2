#pragma once

#include "support/crypto/sha256.hpp"
#include "support/result.hpp"

namespace tessaline::crypto {

// RFC 5869 allows at most 255 blocks of output.
inline constexpr std::size_t hkdf_sha256_max_length = 255 * sha256_size;

// HKDF-Extract: HMAC-SHA-256 keyed with the salt over the input keying material (an empty salt acts as zeros).
Sha256Digest hkdf_sha256_extract(ByteView salt, ByteView input_key_material);
// HKDF-Expand with one info string; fails with "HKDF-SHA-256 output length exceeds 8160 bytes".
Result<Bytes> hkdf_sha256_expand(ByteView pseudo_random_key, ByteView info, std::size_t length);
// Extract then expand.
Result<Bytes> hkdf_sha256(ByteView salt, ByteView input_key_material, ByteView info, std::size_t length);

} // namespace tessaline::crypto
