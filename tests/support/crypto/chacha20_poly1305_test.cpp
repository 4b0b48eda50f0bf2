#include "support/crypto/chacha20_poly1305.hpp"

#include <gtest/gtest.h>

#include "tests/support/crypto/vector_file.hpp"

namespace tessaline::crypto {
namespace {

using test::fixed;
using test::read_vector_blocks;
using test::vector_bytes;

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
