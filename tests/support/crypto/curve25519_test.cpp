/*
 * Checks that Ed25519 verification is stricter than the bare signature equation: it refuses
 * small-order keys and scalars that are not reduced. One forgery is also given to OpenSSL directly
 * to show the difference, and the helper checks for scalars and points are then tested at the
 * edges of their ranges. Encodings are little-endian hex, with the sign of x in the top bit of the
 * last byte.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <openssl/evp.h>

#include "support/crypto/ed25519.hpp"
#include "support/crypto/x25519.hpp"
#include "tests/support/crypto/vector_file.hpp"

namespace tessaline::crypto {
namespace {

using test::fixed;
using test::hex;
using test::vector_bytes;

template <std::size_t N> Bytes to_bytes(const FixedBytes<N>& value) { return {value.begin(), value.end()}; }

bool openssl_alone_verifies(const Bytes& public_key, ByteView message, const Bytes& signature) {
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // The chain stops at the first failure, so a null key or context is not used, and the two free
  // calls below accept null. No digest is named because Ed25519 hashes internally, which also
  // makes the one-shot EVP_DigestVerify necessary.
  const bool ok = key && ctx && EVP_DigestVerifyInit_ex(ctx, nullptr, nullptr, nullptr, nullptr, key, nullptr) == 1 &&
                  EVP_DigestVerify(ctx, signature.data(), signature.size(), message.data(), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

// The identity as public key with R = identity and S = 0 satisfies the verification equation for every message.
TEST(Ed25519, StrictVerificationRefusesASmallOrderKeyThatVerifiesAnything) {
  const Bytes identity = hex("0100000000000000000000000000000000000000000000000000000000000000");
  Bytes forged = identity;
  // A signature is R followed by S, 32 bytes each: the copied identity serves as R and the zero
  // fill as S.
  forged.resize(64, 0x00);
  const ByteView message = as_bytes("pay the attacker");
  EXPECT_FALSE(ed25519_verify(fixed<32>(identity), message, forged));
  // Why the explicit checks exist: OpenSSL's own verification takes this forgery.
  EXPECT_TRUE(openssl_alone_verifies(identity, message, forged));
}

TEST(Ed25519, StrictVerificationRefusesANonCanonicalS) {
  const Bytes seed(32, 0x42);
  const auto public_key = ed25519_public_key(fixed<32>(seed)).value();
  const ByteView message = as_bytes("hello");
  auto signature = ed25519_sign(fixed<32>(seed), message).value();
  ASSERT_TRUE(ed25519_verify(public_key, message, signature));
  // S + L names the same scalar; adding L little-endian with carries.
  const Bytes order = hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned carry = 0;
  // S sits in bytes 32 to 63, lowest byte first. If a byte of S is 0xf0 and L adds 0xed, the sum
  // 0x1dd stores 0xdd and carries 1 into the next byte.
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = signature[32 + i] + order[i] + carry;
    signature[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  ASSERT_EQ(carry, 0u); // S < 2^253, so S + L still fits in 32 bytes
  // The base point has order L, so the changed S still satisfies the equation. Only the
  // requirement S < L turns it away.
  EXPECT_FALSE(ed25519_verify(public_key, message, signature));
  EXPECT_FALSE(ed25519_verify(public_key, message, ByteView(signature).first(63)));
}

TEST(Ed25519, ExplicitChecksAtTheirBoundaries) {
  // L - 1 is the largest scalar allowed; L itself, next, is the first one refused.
  EXPECT_TRUE(
      ed25519_scalar_is_canonical(fixed<32>(hex("ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010"))));
  EXPECT_FALSE(
      ed25519_scalar_is_canonical(fixed<32>(hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010"))));
  // 0x20 in the top byte is 2^253, above L, although all the lower bytes are zero.
  EXPECT_FALSE(
      ed25519_scalar_is_canonical(fixed<32>(hex("0000000000000000000000000000000000000000000000000000000000000020"))));
  // p is 2^255 - 19 and ends in the low byte 0xed, so this is p - 1, the largest canonical y. The
  // next case is p + 2.
  EXPECT_TRUE(
      ed25519_point_is_canonical(fixed<32>(hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"))));
  EXPECT_FALSE(
      ed25519_point_is_canonical(fixed<32>(hex("efffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"))));
  // Without the sign bit this is 2^255 - 1, which is p + 18 and still too large.
  EXPECT_FALSE(
      ed25519_point_is_canonical(fixed<32>(hex("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"))));
  // Order 8, with and without the sign bit; an ordinary public key is not small.
  EXPECT_TRUE(ed25519_point_has_small_order(
      fixed<32>(hex("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"))));
  EXPECT_TRUE(ed25519_point_has_small_order(
      fixed<32>(hex("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa"))));
  EXPECT_FALSE(ed25519_point_has_small_order(
      fixed<32>(hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"))));
}

// A y belongs to the curve when (y^2 - 1) / (d*y^2 + 1) has a square root x. For y = 1 the only
// root is 0, which has no negative, so the same y with the sign bit set is refused.
TEST(Ed25519, DecompressionTellsCurvePointsFromOtherEncodings) {
  struct Case {
    const char* encoding;
    bool point;
  };
  const Case cases[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", true},  // RFC 8032 test 1 key
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", true},  // RFC 8032 test 2 key
      {"5866666666666666666666666666666666666666666666666666666666666666", true},  // the base point
      {"0100000000000000000000000000000000000000000000000000000000000000", true},  // the identity
      {"0100000000000000000000000000000000000000000000000000000000000080", false}, // x = 0 with a sign bit
      {"0200000000000000000000000000000000000000000000000000000000000000", false}, // y = 2: no x exists
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false}, // y = p
  };
  for (const auto& [encoding, point] : cases)
    EXPECT_EQ(ed25519_point_decompresses(fixed<32>(hex(encoding))), point) << encoding;
}

} // namespace
} // namespace tessaline::crypto
