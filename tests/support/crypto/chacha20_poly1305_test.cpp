#include "support/crypto/chacha20_poly1305.hpp"

#include <gtest/gtest.h>

#include "tests/support/crypto/vector_file.hpp"

namespace tessaline::crypto {
namespace {

using test::fixed;
using test::read_vector_blocks;
using test::vector_bytes;

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// boringssl.txt opens with RFC 8439 section 2.8.2 ("Ladies and Gentlemen ...") and continues with edge lengths.
TEST(ChaCha20Poly1305, BoringSslVectorsSealAndOpen) {
  int checked = 0;
  for (const auto& block : read_vector_blocks("ciphers/ChaCha20Poly1305/boringssl.txt")) {
    if (!block.contains("TAG"))
      continue;
    const Bytes key = vector_bytes(block.at("KEY"));
    const Bytes nonce = vector_bytes(block.at("NONCE"));
    const Bytes aad = vector_bytes(block.at("AD"));
    const Bytes plaintext = vector_bytes(block.at("IN"));
    const Bytes sealed = concat(vector_bytes(block.at("CT")), vector_bytes(block.at("TAG")));
    const auto k = fixed<32>(key);
    const auto n = fixed<12>(nonce);
    EXPECT_EQ(chacha20_poly1305_seal(k, n, aad, plaintext).value(), sealed) << block.at("COUNT");
    EXPECT_EQ(chacha20_poly1305_open(k, n, aad, sealed).value(), plaintext) << block.at("COUNT");
    Bytes forged = sealed;
    forged.back() ^= 0x01;
    EXPECT_EQ(chacha20_poly1305_open(k, n, aad, forged).error().message, "authentication failed");
    ++checked;
  }
  EXPECT_EQ(checked, 66);
}

TEST(ChaCha20Poly1305, OpenSslVectorsIncludingAWrongTag) {
  int checked = 0;
  for (const auto& block : read_vector_blocks("ciphers/ChaCha20Poly1305/openssl.txt")) {
    if (!block.contains("Tag"))
      continue;
    const Bytes key = vector_bytes(block.at("Key"));
    const Bytes nonce = vector_bytes(block.at("IV"));
    const Bytes aad = vector_bytes(block.at("AAD"));
    const Bytes plaintext = vector_bytes(block.at("Plaintext"));
    const Bytes sealed = concat(vector_bytes(block.at("Ciphertext")), vector_bytes(block.at("Tag")));
    const auto opened = chacha20_poly1305_open(fixed<32>(key), fixed<12>(nonce), aad, sealed);
    if (block.contains("Result")) {
      EXPECT_EQ(opened.error().message, "authentication failed") << block.at("COUNT");
    } else {
      EXPECT_EQ(opened.value(), plaintext) << block.at("COUNT");
      EXPECT_EQ(chacha20_poly1305_seal(fixed<32>(key), fixed<12>(nonce), aad, plaintext).value(), sealed);
    }
    ++checked;
  }
  EXPECT_EQ(checked, 5);
}

TEST(ChaCha20Poly1305, RefusesInputShorterThanATagAndChangedAssociatedData) {
  const Bytes key(32, 7);
  const Bytes nonce(12, 9);
  const auto sealed = chacha20_poly1305_seal(fixed<32>(key), fixed<12>(nonce), test::hex("01"), {});
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), 16u);
  EXPECT_TRUE(chacha20_poly1305_open(fixed<32>(key), fixed<12>(nonce), test::hex("01"), *sealed));
  EXPECT_FALSE(chacha20_poly1305_open(fixed<32>(key), fixed<12>(nonce), test::hex("02"), *sealed));
  EXPECT_FALSE(chacha20_poly1305_open(fixed<32>(key), fixed<12>(nonce), test::hex("01"), ByteView(*sealed).first(15)));
}

} // namespace
} // namespace tessaline::crypto
