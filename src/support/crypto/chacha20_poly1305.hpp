#pragma once

#include "support/crypto/bytes.hpp"
#include "support/result.hpp"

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

} // namespace tessaline::crypto
