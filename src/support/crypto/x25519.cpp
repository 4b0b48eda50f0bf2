/*
 * Derives X25519 public keys and shared secrets from raw keys, which it wraps in owning OpenSSL
 * handles for the length of one call. The two functions share no state, and each reports its
 * failures as a Result error with one fixed text.
 */
#include "support/crypto/x25519.hpp"

#include "support/crypto/constant_time.hpp"
#include "support/crypto/openssl_handles.hpp"

namespace tessaline::crypto {

Result<X25519Key> x25519_public_key(FixedView<x25519_key_size> secret) {
  const detail::EvpPkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), secret.size()));
  X25519Key public_key{};
  // Goes in as the buffer's capacity and comes back as the number of bytes written, so it must be
  // set before the call and compared after it.
  std::size_t length = public_key.size();
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &length) != 1 || length != public_key.size())
    return fail("X25519 public key could not be computed");
  return public_key;
}

Result<X25519Key> x25519_shared_secret(FixedView<x25519_key_size> secret, FixedView<x25519_key_size> peer_public) {
  const detail::EvpPkey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), secret.size()));
  const detail::EvpPkey peer(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public.data(), peer_public.size()));
  // Checked before the context is made, because the steps below use both handles.
  if (!own || !peer)
    return fail("X25519 key agreement failed");
  const detail::EvpPkeyCtx ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
  X25519Key shared{};
  std::size_t length = shared.size();
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), shared.data(), &length) != 1 || length != shared.size())
    return fail("X25519 key agreement failed");
  // OpenSSL refuses the all-zero result today; the check stays here so that no library change can let it through.
  static constexpr X25519Key zero{};
  // This has to follow the derivation, since shared starts out all zero.
  if (constant_time_equal(shared, zero))
    return fail("X25519 key agreement failed");
  return shared;
}

} // namespace tessaline::crypto
