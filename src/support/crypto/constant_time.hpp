#pragma once

#include "support/crypto/bytes.hpp"

namespace tessaline::crypto {

// Equal contents, compared in time independent of where they differ (CRYPTO_memcmp). Lengths are not secret:
// different lengths are simply unequal.
bool constant_time_equal(ByteView a, ByteView b);

// Overwrites secret bytes in a way the compiler cannot drop (OPENSSL_cleanse).
void secure_wipe(std::span<std::uint8_t> secret);

} // namespace tessaline::crypto
