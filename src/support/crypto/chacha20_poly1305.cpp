/*
 * Implements ChaCha20-Poly1305 on OpenSSL's EVP interface in three layers. The helpers run one
 * message through a context that already holds the key: nonce, associated data, text, then the
 * tag. ChaCha20Poly1305 owns such a context and reuses it from message to message, while the
 * in-place free functions build one for a single call. The two functions returning Bytes copy
 * their input into a fresh buffer and pass it to the in-place ones.
 */
#include "support/crypto/chacha20_poly1305.hpp"

#include <algorithm>
#include <climits>

#include "support/crypto/constant_time.hpp"
#include "support/crypto/openssl_handles.hpp"

namespace tessaline::crypto {
namespace {

// EVP_*Update takes an int length: long inputs go through in pieces.
constexpr std::size_t max_chunk = INT_MAX / 2;

// The cipher and its key; each message then sets its nonce (and whether it seals or opens) on the same context.
detail::EvpCipherCtx keyed_context(AeadKey key) {
  // The cipher must be chosen before the nonce length can be set on it, and the key goes in last.
  // The direction given here is provisional, since set_nonce chooses it again for each message. An
  // empty handle reports failure at any step.
  detail::EvpCipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx)
    return ctx;
  if (EVP_CipherInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, nullptr, nullptr, 1) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(chacha20_poly1305_nonce_size),
                          nullptr) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nullptr, 1) != 1)
    ctx.reset();
  return ctx;
}

// Null cipher and key arguments leave those already in the context in place, so only the nonce and
// direction change.
bool set_nonce(EVP_CIPHER_CTX* ctx, AeadNonce nonce, bool encrypt) {
  return EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data(), encrypt ? 1 : 0) == 1;
}

// A null output pointer tells EVP_CipherUpdate that the bytes are associated data: authenticated
// but not encrypted. Empty data makes no call at all.
bool feed_associated_data(EVP_CIPHER_CTX* ctx, ByteView data) {
  for (std::size_t offset = 0; offset < data.size(); offset += max_chunk) {
    const int length = static_cast<int>(std::min(max_chunk, data.size() - offset));
    int written = 0;
    if (EVP_CipherUpdate(ctx, nullptr, &written, data.data() + offset, length) != 1)
      return false;
  }
  return true;
}

// Input and output may be the same buffer, as both callers here do. A 3 GiB text (3221225472
// bytes) goes through as three pieces of 1073741823 bytes and a last one of 3. The cipher is a
// stream cipher, so each call must write exactly as many bytes as it reads; otherwise the offsets
// would no longer line up.
bool transform(EVP_CIPHER_CTX* ctx, ByteView in, std::uint8_t* out) {
  for (std::size_t offset = 0; offset < in.size(); offset += max_chunk) {
    const int length = static_cast<int>(std::min(max_chunk, in.size() - offset));
    int written = 0;
    if (EVP_CipherUpdate(ctx, out + offset, &written, in.data() + offset, length) != 1 || written != length)
      return false;
  }
  return true;
}

Result<void> seal_with(EVP_CIPHER_CTX* ctx, AeadNonce nonce, ByteView associated_data, std::span<std::uint8_t> text,
                       std::span<std::uint8_t, chacha20_poly1305_tag_size> tag) {
  if (text.size() > chacha20_poly1305_max_plaintext)
    return fail("ChaCha20-Poly1305 message too long");
  // EVP_CipherFinal_ex needs somewhere to write, though a stream cipher has no held-back bytes to
  // put there. The tag can be read only after that call has finished the MAC.
  std::uint8_t final_block[chacha20_poly1305_tag_size];
  int final_length = 0;
  if (!set_nonce(ctx, nonce, true) || !feed_associated_data(ctx, associated_data) ||
      !transform(ctx, text, text.data()) || EVP_CipherFinal_ex(ctx, final_block, &final_length) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(tag.size()), tag.data()) != 1)
    return fail("ChaCha20-Poly1305 encryption failed");
  return {};
}

Result<void> open_with(EVP_CIPHER_CTX* ctx, AeadNonce nonce, ByteView associated_data, std::span<std::uint8_t> text,
                       FixedView<chacha20_poly1305_tag_size> tag) {
  // The control call takes a non-const pointer, so the tag is handed over as a local copy.
  std::uint8_t tag_copy[chacha20_poly1305_tag_size];
  std::copy(tag.begin(), tag.end(), tag_copy);
  std::uint8_t final_block[chacha20_poly1305_tag_size];
  int final_length = 0;
  // The expected tag must be set before EVP_CipherFinal_ex, which does the comparison. By then
  // text already holds decrypted bytes, so a failure in any step has to reach the wipe below. The
  // ciphertext is gone too, and a caller cannot retry on the same buffer.
  const bool ok = set_nonce(ctx, nonce, false) && feed_associated_data(ctx, associated_data) &&
                  transform(ctx, text, text.data()) &&
                  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(sizeof tag_copy), tag_copy) == 1 &&
                  EVP_CipherFinal_ex(ctx, final_block, &final_length) == 1;
  if (!ok) {
    // Unauthenticated plaintext never leaves this function.
    secure_wipe(text);
    return fail("authentication failed");
  }
  return {};
}

} // namespace

void ChaCha20Poly1305::Free::operator()(evp_cipher_ctx_st* ctx) const { EVP_CIPHER_CTX_free(ctx); }

Result<ChaCha20Poly1305> ChaCha20Poly1305::create(AeadKey key) {
  auto ctx = keyed_context(key);
  if (!ctx)
    return fail("ChaCha20-Poly1305 could not be set up");
  // Ownership moves from the internal handle type to the class's own deleter, which keeps the EVP
  // headers out of the public header. Both free with EVP_CIPHER_CTX_free.
  return ChaCha20Poly1305(std::unique_ptr<evp_cipher_ctx_st, Free>(ctx.release()));
}

// The caller must supply a nonce not used before under this key; no nonce is remembered here.
Result<void> ChaCha20Poly1305::seal_in_place(AeadNonce nonce, ByteView associated_data, std::span<std::uint8_t> text,
                                             std::span<std::uint8_t, chacha20_poly1305_tag_size> tag) {
  return seal_with(ctx_.get(), nonce, associated_data, text, tag);
}

Result<void> ChaCha20Poly1305::open_in_place(AeadNonce nonce, ByteView associated_data, std::span<std::uint8_t> text,
                                             FixedView<chacha20_poly1305_tag_size> tag) {
  return open_with(ctx_.get(), nonce, associated_data, text, tag);
}

Result<void> chacha20_poly1305_seal_in_place(AeadKey key, AeadNonce nonce, ByteView associated_data,
                                             std::span<std::uint8_t> text,
                                             std::span<std::uint8_t, chacha20_poly1305_tag_size> tag) {
  // Checked before the context is built, so an oversized message costs no setup.
  if (text.size() > chacha20_poly1305_max_plaintext)
    return fail("ChaCha20-Poly1305 message too long");
  auto cipher = ChaCha20Poly1305::create(key);
  if (!cipher)
    return std::unexpected(cipher.error());
  return cipher->seal_in_place(nonce, associated_data, text, tag);
}

Result<void> chacha20_poly1305_open_in_place(AeadKey key, AeadNonce nonce, ByteView associated_data,
                                             std::span<std::uint8_t> text, FixedView<chacha20_poly1305_tag_size> tag) {
  auto cipher = ChaCha20Poly1305::create(key);
  if (!cipher)
    return std::unexpected(cipher.error());
  return cipher->open_in_place(nonce, associated_data, text, tag);
}

Result<Bytes> chacha20_poly1305_seal(AeadKey key, AeadNonce nonce, ByteView associated_data, ByteView plaintext) {
  if (plaintext.size() > chacha20_poly1305_max_plaintext)
    return fail("ChaCha20-Poly1305 message too long");
  Bytes out(plaintext.begin(), plaintext.end());
  // The extra 16 bytes make room for the tag, and the spans are taken afterwards because resizing
  // may move the buffer. For 100 bytes of plaintext, text covers bytes 0 to 99 and tag bytes 100
  // to 115.
  out.resize(plaintext.size() + chacha20_poly1305_tag_size);
  const auto text = std::span(out).first(plaintext.size());
  const auto tag = std::span(out).last<chacha20_poly1305_tag_size>();
  if (auto sealed = chacha20_poly1305_seal_in_place(key, nonce, associated_data, text, tag); !sealed)
    return std::unexpected(sealed.error());
  return out;
}

Result<Bytes> chacha20_poly1305_open(AeadKey key, AeadNonce nonce, ByteView associated_data,
                                     ByteView ciphertext_and_tag) {
  // Without this check the subtraction below would wrap around. Input of exactly 16 bytes is an
  // empty ciphertext and its tag.
  if (ciphertext_and_tag.size() < chacha20_poly1305_tag_size)
    return fail("authentication failed");
  const ByteView ciphertext = ciphertext_and_tag.first(ciphertext_and_tag.size() - chacha20_poly1305_tag_size);
  const auto tag = ciphertext_and_tag.last<chacha20_poly1305_tag_size>();
  Bytes plaintext(ciphertext.begin(), ciphertext.end());
  if (auto opened = chacha20_poly1305_open_in_place(key, nonce, associated_data, plaintext, tag); !opened)
    return std::unexpected(opened.error());
  return plaintext;
}

} // namespace tessaline::crypto
