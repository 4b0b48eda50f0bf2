#pragma once

#include <memory>

#include "support/crypto/bytes.hpp"
#include "support/result.hpp"

struct evp_cipher_ctx_st; // OpenSSL's cipher context, kept out of this header

namespace tessaline::crypto {

inline constexpr std::size_t chacha20_poly1305_key_size = 32;
inline constexpr std::size_t chacha20_poly1305_nonce_size = 12;
inline constexpr std::size_t chacha20_poly1305_tag_size = 16;
// RFC 8439 section 2.8: the 32-bit block counter bounds one message at 2^38 - 64 bytes.
inline constexpr std::uint64_t chacha20_poly1305_max_plaintext = (std::uint64_t{1} << 38) - 64;

using AeadKey = FixedView<chacha20_poly1305_key_size>;
using AeadNonce = FixedView<chacha20_poly1305_nonce_size>;

// AEAD_CHACHA20_POLY1305 (RFC 8439): returns the ciphertext followed by the 16-byte tag.
// Fails with "ChaCha20-Poly1305 message too long" past the RFC's limit.
Result<Bytes> chacha20_poly1305_seal(AeadKey key, AeadNonce nonce, ByteView associated_data, ByteView plaintext);

// Takes the ciphertext followed by its tag; returns the plaintext only when the tag is right, otherwise fails with
// "authentication failed" (also for input shorter than a tag) and returns nothing of the plaintext.
Result<Bytes> chacha20_poly1305_open(AeadKey key, AeadNonce nonce, ByteView associated_data,
                                     ByteView ciphertext_and_tag);

// The same two operations on a caller's buffer, for packets built in one allocation: `text` is encrypted in place
// and the tag written to `tag`; opening decrypts `text` in place and, when the tag is wrong, wipes it and fails
// with "authentication failed".
Result<void> chacha20_poly1305_seal_in_place(AeadKey key, AeadNonce nonce, ByteView associated_data,
                                             std::span<std::uint8_t> text,
                                             std::span<std::uint8_t, chacha20_poly1305_tag_size> tag);
Result<void> chacha20_poly1305_open_in_place(AeadKey key, AeadNonce nonce, ByteView associated_data,
                                             std::span<std::uint8_t> text, FixedView<chacha20_poly1305_tag_size> tag);

// ChaCha20-Poly1305 under one key, set up once. One direction of a channel seals or opens a stream of messages
// under the same key, so it keeps one of these: a message then costs its nonce and its bytes, not a cipher context
// created and freed for it. The operations are those of the in-place functions above. Used by one task at a time.
class ChaCha20Poly1305 {
public:
  // Fails with "ChaCha20-Poly1305 could not be set up".
  static Result<ChaCha20Poly1305> create(AeadKey key);

  Result<void> seal_in_place(AeadNonce nonce, ByteView associated_data, std::span<std::uint8_t> text,
                             std::span<std::uint8_t, chacha20_poly1305_tag_size> tag);
  Result<void> open_in_place(AeadNonce nonce, ByteView associated_data, std::span<std::uint8_t> text,
                             FixedView<chacha20_poly1305_tag_size> tag);

private:
  struct Free {
    void operator()(evp_cipher_ctx_st* ctx) const;
  };
  explicit ChaCha20Poly1305(std::unique_ptr<evp_cipher_ctx_st, Free> ctx) : ctx_(std::move(ctx)) {}

  std::unique_ptr<evp_cipher_ctx_st, Free> ctx_;
};

} // namespace tessaline::crypto
