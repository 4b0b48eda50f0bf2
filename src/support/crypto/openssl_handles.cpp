/*
 * Prints which operation failed to stderr, then aborts, so callers never continue.
 */
#include "support/crypto/openssl_handles.hpp"

#include <cstdio>
#include <cstdlib>

namespace tessaline::crypto::detail {

void openssl_failed(const char* operation) {
  std::fprintf(stderr, "OpenSSL failed in %s\n", operation);
  std::abort();
}

} // namespace tessaline::crypto::detail
