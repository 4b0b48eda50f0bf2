#pragma once

#include <memory>

#include <openssl/evp.h>

namespace tessaline::crypto::detail {

// One owner per OpenSSL handle, so no early return can leak one.
template <typename T, void (*Free)(T*)> struct OpenSslDeleter {
  void operator()(T* handle) const { Free(handle); }
};

using EvpMdCtx = std::unique_ptr<EVP_MD_CTX, OpenSslDeleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using EvpMac = std::unique_ptr<EVP_MAC, OpenSslDeleter<EVP_MAC, EVP_MAC_free>>;
using EvpMacCtx = std::unique_ptr<EVP_MAC_CTX, OpenSslDeleter<EVP_MAC_CTX, EVP_MAC_CTX_free>>;
using EvpCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, OpenSslDeleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using EvpPkey = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using EvpPkeyCtx = std::unique_ptr<EVP_PKEY_CTX, OpenSslDeleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;

// SHA-256 and HMAC over well-formed inputs fail inside OpenSSL only when memory runs out; like a failed
// allocation that is a broken invariant, not an error a caller could handle.
[[noreturn]] void openssl_failed(const char* operation);

} // namespace tessaline::crypto::detail
