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

TEST(X25519, Rfc7748Section5Vectors) {
  int checked = 0;
  for (const auto& block : test::read_vector_blocks("asymmetric/X25519/rfc7748.txt")) {
    if (!block.contains("OUTPUT_U"))
      continue;
    const Bytes scalar = vector_bytes(block.at("INPUT_SCALAR"));
    const Bytes u = vector_bytes(block.at("INPUT_U"));
    EXPECT_EQ(to_bytes(x25519_shared_secret(fixed<32>(scalar), fixed<32>(u)).value()),
              vector_bytes(block.at("OUTPUT_U")));
    ++checked;
  }
  EXPECT_EQ(checked, 3);
}

// Section 6.1: both sides of a Diffie-Hellman exchange (not in the vector file).
TEST(X25519, Rfc7748Section61KeyAgreement) {
  const Bytes alice_secret = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const Bytes bob_secret = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  const Bytes alice_public = hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  const Bytes bob_public = hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const Bytes shared = hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_EQ(to_bytes(x25519_public_key(fixed<32>(alice_secret)).value()), alice_public);
  EXPECT_EQ(to_bytes(x25519_public_key(fixed<32>(bob_secret)).value()), bob_public);
  EXPECT_EQ(to_bytes(x25519_shared_secret(fixed<32>(alice_secret), fixed<32>(bob_public)).value()), shared);
  EXPECT_EQ(to_bytes(x25519_shared_secret(fixed<32>(bob_secret), fixed<32>(alice_public)).value()), shared);
}

TEST(X25519, RefusesPeerKeysThatGiveAnAllZeroSecret) {
  const Bytes secret = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const char* small_order[] = {
      "0000000000000000000000000000000000000000000000000000000000000000", // u = 0
      "0100000000000000000000000000000000000000000000000000000000000000", // u = 1
      "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800", // order 8
      "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157", // order 8
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", // u = p - 1
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", // u = p
  };
  for (const char* text : small_order) {
    const Bytes peer = hex(text);
    EXPECT_EQ(x25519_shared_secret(fixed<32>(secret), fixed<32>(peer)).error().message, "X25519 key agreement failed")
        << text;
  }
}

// sign.input lines: secret key (seed and public key) : public key : message : signature and message :
TEST(Ed25519, SignInputVectorsSignAndVerify) {
  std::ifstream in(test::vector_path("asymmetric/Ed25519/sign.input"));
  ASSERT_TRUE(in);
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t colon; (colon = line.find(':', start)) != std::string::npos; start = colon + 1)
      fields.push_back(line.substr(start, colon - start));
    ASSERT_GE(fields.size(), 4u) << line;
    const Bytes seed = hex(std::string_view(fields[0]).substr(0, 64));
    const Bytes public_key = hex(fields[1]);
    const Bytes message = hex(fields[2]);
    const Bytes signature = hex(std::string_view(fields[3]).substr(0, 128));
    EXPECT_EQ(to_bytes(ed25519_public_key(fixed<32>(seed)).value()), public_key);
    EXPECT_EQ(to_bytes(ed25519_sign(fixed<32>(seed), message).value()), signature);
    EXPECT_TRUE(ed25519_verify(fixed<32>(public_key), message, signature));
    Bytes other = message;
    other.push_back(0x00);
    EXPECT_FALSE(ed25519_verify(fixed<32>(public_key), other, signature));
    ++checked;
  }
  EXPECT_EQ(checked, 1024);
}

bool openssl_alone_verifies(const Bytes& public_key, ByteView message, const Bytes& signature) {
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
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
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = signature[32 + i] + order[i] + carry;
    signature[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  ASSERT_EQ(carry, 0u); // S < 2^253, so S + L still fits in 32 bytes
  EXPECT_FALSE(ed25519_verify(public_key, message, signature));
  EXPECT_FALSE(ed25519_verify(public_key, message, ByteView(signature).first(63)));
}

TEST(Ed25519, ExplicitChecksAtTheirBoundaries) {
  EXPECT_TRUE(
      ed25519_scalar_is_canonical(fixed<32>(hex("ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010"))));
  EXPECT_FALSE(
      ed25519_scalar_is_canonical(fixed<32>(hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010"))));
  EXPECT_FALSE(
      ed25519_scalar_is_canonical(fixed<32>(hex("0000000000000000000000000000000000000000000000000000000000000020"))));
  EXPECT_TRUE(
      ed25519_point_is_canonical(fixed<32>(hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"))));
  EXPECT_FALSE(
      ed25519_point_is_canonical(fixed<32>(hex("efffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"))));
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

} // namespace
} // namespace tessaline::crypto
