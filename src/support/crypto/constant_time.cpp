/*
 * Compares and wipes byte ranges through OpenSSL.
 */
#include "support/crypto/constant_time.hpp"

#include <openssl/crypto.h>

namespace tessaline::crypto {

bool constant_time_equal(ByteView a, ByteView b) {
  if (a.size() != b.size())
    return false;
  // Empty views may hold null pointers, so they are settled before CRYPTO_memcmp.
  if (a.empty())
    return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void secure_wipe(std::span<std::uint8_t> secret) {
  if (!secret.empty())
    OPENSSL_cleanse(secret.data(), secret.size());
}

} // namespace tessaline::crypto
