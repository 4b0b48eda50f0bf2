/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, in one call over a list of parts or
 * through a movable stream that owns its context. Both routes go through init, update and final in
 * that order, and pass a refused OpenSSL step to detail::openssl_failed.
 */
#include "support/crypto/sha256.hpp"

#include "support/crypto/openssl_handles.hpp"

namespace tessaline::crypto {

Sha256Digest sha256(ByteView data) { return sha256_parts({data}); }

Sha256Digest sha256_parts(std::initializer_list<ByteView> parts) {
  const detail::EvpMdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    detail::openssl_failed("SHA-256");
  // Part borders leave no trace: {"ab", "c"} and {"a", "bc"} give the same digest.
  for (const ByteView part : parts)
    if (!part.empty() && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) != 1)
      detail::openssl_failed("SHA-256");
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size())
    detail::openssl_failed("SHA-256");
  return digest;
}

struct Sha256Stream::State {
  detail::EvpMdCtx ctx{EVP_MD_CTX_new()};
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) != 1)
    detail::openssl_failed("SHA-256");
}
// Defaulted here because unique_ptr needs the complete State to destroy it.
Sha256Stream::~Sha256Stream() = default;
// A move leaves the source with a null state_, so it may be destroyed or assigned to, but not
// updated or finished.
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;

void Sha256Stream::update(ByteView data) {
  if (!data.empty() && EVP_DigestUpdate(state_->ctx.get(), data.data(), data.size()) != 1)
    detail::openssl_failed("SHA-256");
}

Sha256Digest Sha256Stream::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->ctx.get(), digest.data(), &length) != 1 || length != digest.size())
    detail::openssl_failed("SHA-256");
  return digest;
}

} // namespace tessaline::crypto
