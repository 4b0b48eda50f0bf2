/*
 * Pins the one-shot SHA-256 to fixed digests, then holds the parts and stream forms to that
 * one-shot result, so a fault in how input is split shows apart from one in the hash itself. HKDF
 * expansion, byte comparison and wiping are checked at their edges, such as the longest and the
 * empty output or inputs of unequal length. The tests share no state, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include "support/crypto/constant_time.hpp"
#include "support/crypto/hkdf.hpp"
#include "support/crypto/hmac.hpp"
#include "support/crypto/sha256.hpp"
#include "tests/support/crypto/vector_file.hpp"

namespace tessaline::crypto {
namespace {

using test::hex;
using test::read_vector_blocks;
using test::vector_bytes;

Bytes to_bytes(const Sha256Digest& digest) { return {digest.begin(), digest.end()}; }

TEST(Sha256, Fips180AbcAndPartsEqualTheWhole) {
  EXPECT_EQ(to_bytes(sha256(as_bytes("abc"))), hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  EXPECT_EQ(to_bytes(sha256({})), hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
  EXPECT_EQ(sha256_parts({as_bytes("a"), {}, as_bytes("bc")}), sha256(as_bytes("abc")));
}

TEST(Sha256, AStreamFedInPiecesEqualsTheWhole) {
  const Bytes data(200000, 0x5a);
  Sha256Stream stream;
  // The pieces are 65536, 0 and 134464 bytes; the empty update must leave the digest unchanged.
  stream.update(ByteView(data).first(65536));
  stream.update({});
  stream.update(ByteView(data).subspan(65536));
  EXPECT_EQ(stream.finish(), sha256(data));
  EXPECT_EQ(Sha256Stream().finish(), sha256({}));
}

TEST(HkdfSha256, ExpandRefusesMoreThan255Blocks) {
  const Sha256Digest prk = hkdf_sha256_extract({}, as_bytes("key"));
  // 255 blocks of 32 bytes make 8160. HKDF numbers its blocks in a single byte, so 8161 would need
  // a 256th.
  const auto longest = hkdf_sha256_expand(prk, as_bytes("info"), 8160);
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->size(), 8160u);
  EXPECT_EQ(hkdf_sha256_expand(prk, as_bytes("info"), 8161).error().message,
            "HKDF-SHA-256 output length exceeds 8160 bytes");
  EXPECT_EQ(hkdf_sha256_expand(prk, as_bytes("info"), 0).value(), Bytes{});
  // A shorter output is a prefix of a longer one.
  EXPECT_EQ(hkdf_sha256_expand(prk, as_bytes("info"), 40).value(), Bytes(longest->begin(), longest->begin() + 40));
}

TEST(ConstantTimeEqual, ComparesContentsAndLength) {
  const Bytes a = hex("00112233");
  EXPECT_TRUE(constant_time_equal(a, hex("00112233")));
  EXPECT_FALSE(constant_time_equal(a, hex("00112234")));
  EXPECT_FALSE(constant_time_equal(a, hex("80112233")));
  // A strict prefix must compare unequal although its three bytes match.
  EXPECT_FALSE(constant_time_equal(a, hex("001122")));
  EXPECT_TRUE(constant_time_equal({}, {}));
}

TEST(SecureWipe, ZeroesTheBytes) {
  Bytes secret = hex("deadbeef");
  secure_wipe(secret);
  // Wiping keeps the length: four zero bytes, not an empty buffer.
  EXPECT_EQ(secret, Bytes(4, 0));
}

} // namespace
} // namespace tessaline::crypto
