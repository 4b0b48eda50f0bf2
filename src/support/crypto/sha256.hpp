#pragma once

#include <initializer_list>

#include "support/crypto/bytes.hpp"

namespace tessaline::crypto {

inline constexpr std::size_t sha256_size = 32;
using Sha256Digest = FixedBytes<sha256_size>;

Sha256Digest sha256(ByteView data);
// The digest of the parts' concatenation, without building it.
Sha256Digest sha256_parts(std::initializer_list<ByteView> parts);

} // namespace tessaline::crypto
