#include "support/crypto/hmac.hpp"

#include <openssl/core_names.h>

#include "support/crypto/openssl_handles.hpp"

namespace tessaline::crypto {
namespace {

EVP_MAC* hmac_algorithm() {
  // Fetched once: the lookup is the expensive part of a MAC over a few dozen bytes.
  static const detail::EvpMac mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  if (!mac)
    detail::openssl_failed("HMAC fetch");
  return mac.get();
}

} // namespace

Sha256Digest hmac_sha256(ByteView key, ByteView data) { return hmac_sha256_parts(key, {data}); }

Sha256Digest hmac_sha256_parts(ByteView key, std::initializer_list<ByteView> parts) {
  return hmac_sha256_parts(key, std::span<const ByteView>(parts.begin(), parts.size()));
}

Sha256Digest hmac_sha256_parts(ByteView key, std::span<const ByteView> parts) {
  const detail::EvpMacCtx ctx(EVP_MAC_CTX_new(hmac_algorithm()));
  if (!ctx)
    detail::openssl_failed("HMAC");
  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                               OSSL_PARAM_construct_end()};
  // OpenSSL reads a null key as "keep the previous key"; an empty key must still be a real pointer.
  static const std::uint8_t no_key = 0;
  const std::uint8_t* key_data = key.empty() ? &no_key : key.data();
  if (EVP_MAC_init(ctx.get(), key_data, key.size(), params) != 1)
    detail::openssl_failed("HMAC init");
  for (const ByteView part : parts)
    if (!part.empty() && EVP_MAC_update(ctx.get(), part.data(), part.size()) != 1)
      detail::openssl_failed("HMAC");
  Sha256Digest digest{};
  std::size_t length = 0;
  if (EVP_MAC_final(ctx.get(), digest.data(), &length, digest.size()) != 1 || length != digest.size())
    detail::openssl_failed("HMAC final");
  return digest;
}

} // namespace tessaline::crypto
