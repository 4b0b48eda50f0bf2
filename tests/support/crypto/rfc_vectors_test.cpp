// Every primitive against the published vectors, in one table. The vectors are read from Debian's
// python3-cryptography-vectors files wherever that package carries them.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "support/base64.hpp"
#include "support/crypto/chacha20_poly1305.hpp"
#include "support/crypto/ed25519.hpp"
#include "support/crypto/hkdf.hpp"
#include "support/crypto/hmac.hpp"
#include "support/crypto/x25519.hpp"
#include "tests/support/crypto/vector_file.hpp"

namespace tessaline::crypto {
namespace {

using test::fixed;
using test::hex;
using test::read_vector_blocks;
using test::vector_bytes;

// Takes `a` by value, so a caller's named bytes stay as they are and a temporary is moved in. The
// ChaCha20-Poly1305 checks use it to build ciphertext followed by tag, the layout that seal
// returns and open takes.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

template <std::size_t N> Bytes to_bytes(const FixedBytes<N>& value) { return {value.begin(), value.end()}; }

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// boringssl.txt opens with RFC 8439 section 2.8.2 ("Ladies and Gentlemen ...") and continues with edge lengths.
void ChaCha20Poly1305_BoringSslVectorsSealAndOpen() {
  // Counts the blocks that were really checked. If the names in the file no longer matched, the
  // loop would skip its blocks without a failure, and only the final count would show it.
  int checked = 0;
  for (const auto& block : read_vector_blocks("ciphers/ChaCha20Poly1305/boringssl.txt")) {
    // The reader returns at least one block, an empty one if the file held no pair, and at() would
    // throw on that.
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
    // The tag is the tail of `sealed`, so this flips one bit of the tag and leaves the ciphertext
    // whole. Opening must then fail instead of returning plaintext.
    Bytes forged = sealed;
    forged.back() ^= 0x01;
    EXPECT_EQ(chacha20_poly1305_open(k, n, aad, forged).error().message, "authentication failed");
    ++checked;
  }
  EXPECT_EQ(checked, 66);
}

void ChaCha20Poly1305_OpenSslVectorsIncludingAWrongTag() {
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
    // A Result entry marks a vector that must not open. The seal comparison stays in the other
    // branch because sealing gives the correct tag, which could not equal a wrong one.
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

void X25519_Rfc7748Section5Vectors() {
  int checked = 0;
  for (const auto& block : test::read_vector_blocks("asymmetric/X25519/rfc7748.txt")) {
    if (!block.contains("OUTPUT_U"))
      continue;
    const Bytes scalar = vector_bytes(block.at("INPUT_SCALAR"));
    const Bytes u = vector_bytes(block.at("INPUT_U"));
    // The vectors give the scalar as raw bytes; X25519 clamps it as part of the computation, so it
    // is passed on unchanged.
    EXPECT_EQ(to_bytes(x25519_shared_secret(fixed<32>(scalar), fixed<32>(u)).value()),
              vector_bytes(block.at("OUTPUT_U")));
    ++checked;
  }
  EXPECT_EQ(checked, 3);
}

// Section 6.1: both sides of a Diffie-Hellman exchange (not in the vector file).
void X25519_Rfc7748Section61KeyAgreement() {
  const Bytes alice_secret = hex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb");
  const Bytes bob_secret = hex("5dafade0eaed6963904de9d7bc9a6208e7f665b912b9747ce6c2049c571ebee6");
  const Bytes alice_public = hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  const Bytes bob_public = hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const Bytes shared = hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  // First each secret must give its own public key, then each secret with the other side's public
  // key must give the same `shared`. The expected bytes are fixed, so two sides that agree on a
  // wrong value still fail.
  EXPECT_EQ(to_bytes(x25519_public_key(fixed<32>(alice_secret)).value()), alice_public);
  EXPECT_EQ(to_bytes(x25519_public_key(fixed<32>(bob_secret)).value()), bob_public);
  EXPECT_EQ(to_bytes(x25519_shared_secret(fixed<32>(alice_secret), fixed<32>(bob_public)).value()), shared);
  EXPECT_EQ(to_bytes(x25519_shared_secret(fixed<32>(bob_secret), fixed<32>(alice_public)).value()), shared);
}

void X25519_RefusesPeerKeysThatGiveAnAllZeroSecret() {
  const Bytes secret = hex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb");
  // Coordinates are little-endian: a first byte of ed with a last byte of 7f is p = 2^255 - 19,
  // which reduces to 0, and ec is one less. X25519 clamps the secret to a multiple of 8, which
  // cancels points of such small order, so the result would be all zero whichever secret is used.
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
void Ed25519_SignInputVectorsSignAndVerify() {
  // Opened directly because the fields are split by colons, not written as NAME = VALUE.
  std::ifstream in(test::vector_path("asymmetric/Ed25519/sign.input"));
  // A failed ASSERT returns from the function it stands in, so these checks have to return void.
  ASSERT_TRUE(in);
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Stores only fields that a colon ends: "a:b:c:d:" gives four, and text after the last colon
    // is dropped.
    for (std::size_t colon; (colon = line.find(':', start)) != std::string::npos; start = colon + 1)
      fields.push_back(line.substr(start, colon - start));
    ASSERT_GE(fields.size(), 4u) << line;
    // 64 hex digits are the 32-byte seed; the rest of the field repeats the public key.
    const Bytes seed = hex(std::string_view(fields[0]).substr(0, 64));
    const Bytes public_key = hex(fields[1]);
    const Bytes message = hex(fields[2]);
    // 128 hex digits are the 64-byte signature; what follows is the message again.
    const Bytes signature = hex(std::string_view(fields[3]).substr(0, 128));
    EXPECT_EQ(to_bytes(ed25519_public_key(fixed<32>(seed)).value()), public_key);
    EXPECT_EQ(to_bytes(ed25519_sign(fixed<32>(seed), message).value()), signature);
    EXPECT_TRUE(ed25519_verify(fixed<32>(public_key), message, signature));
    // Appending a byte changes an empty message too, which has no byte to flip.
    Bytes other = message;
    other.push_back(0x00);
    EXPECT_FALSE(ed25519_verify(fixed<32>(public_key), other, signature));
    ++checked;
  }
  EXPECT_EQ(checked, 1024);
}

void HmacSha256_Rfc4231Vectors() {
  int checked = 0;
  for (const auto& block : read_vector_blocks("HMAC/rfc-4231-sha256.txt")) {
    if (!block.contains("MD"))
      continue;
    const Bytes key = vector_bytes(block.at("Key"));
    const Bytes message = vector_bytes(block.at("Msg"));
    EXPECT_EQ(to_bytes(hmac_sha256(key, message)), vector_bytes(block.at("MD"))) << block.at("Key");
    // Split anywhere, the parts give the same tag.
    const ByteView whole(message);
    // An odd length splits unevenly: 7 bytes give 3 and 4.
    const std::size_t half = message.size() / 2;
    EXPECT_EQ(hmac_sha256_parts(key, {whole.first(half), whole.subspan(half)}), hmac_sha256(key, message));
    ++checked;
  }
  EXPECT_EQ(checked, 6);
}

void HkdfSha256_Rfc5869VectorsA1ToA3() {
  int checked = 0;
  for (const auto& block : read_vector_blocks("KDF/rfc-5869-HKDF-SHA256.txt")) {
    if (!block.contains("OKM"))
      continue;
    const Bytes ikm = vector_bytes(block.at("IKM"));
    const Bytes salt = vector_bytes(block.at("salt"));
    const Bytes info = vector_bytes(block.at("info"));
    // L is a decimal count of output bytes, unlike the other values, which are decoded as bytes.
    const auto length = static_cast<std::size_t>(std::stoul(block.at("L")));
    const Sha256Digest prk = hkdf_sha256_extract(salt, ikm);
    // Checking the PRK by itself tells a fault in extract from one in expand. The combined call
    // below must match the two steps.
    EXPECT_EQ(to_bytes(prk), vector_bytes(block.at("PRK")));
    EXPECT_EQ(hkdf_sha256_expand(prk, info, length).value(), vector_bytes(block.at("OKM")));
    EXPECT_EQ(hkdf_sha256(salt, ikm, info, length).value(), vector_bytes(block.at("OKM")));
    ++checked;
  }
  EXPECT_EQ(checked, 3);
}

void Base64_Rfc4648Section10VectorsEncodeAndDecode() {
  // The lengths 0 to 6 pass through each padding case twice or more: one byte left over gives
  // "==", as in "Zg==", two give "=", as in "Zm8=", and none gives no padding.
  const struct {
    std::string_view plain;
    std::string_view encoded;
  } vectors[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
  for (const auto& vector : vectors) {
    EXPECT_EQ(base64_encode(bytes_of(vector.plain)), vector.encoded);
    const auto decoded = base64_decode(vector.encoded);
    // Must be an ASSERT, since the next check dereferences `decoded`.
    ASSERT_TRUE(decoded) << vector.encoded;
    EXPECT_EQ(*decoded, bytes_of(vector.plain));
  }
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct VectorSuite {
  const char* name; // primitive and source
  void (*run)();
};

// A check runs only if it has a row here; defining the function alone does not register it.
const VectorSuite suites[] = {
    {"ChaCha20Poly1305_Rfc8439_BoringSsl", ChaCha20Poly1305_BoringSslVectorsSealAndOpen},
    {"ChaCha20Poly1305_OpenSsl", ChaCha20Poly1305_OpenSslVectorsIncludingAWrongTag},
    {"X25519_Rfc7748_Section5", X25519_Rfc7748Section5Vectors},
    {"X25519_Rfc7748_Section61", X25519_Rfc7748Section61KeyAgreement},
    {"X25519_AllZeroSharedSecretRefused", X25519_RefusesPeerKeysThatGiveAnAllZeroSecret},
    {"Ed25519_Rfc8032_SignInput", Ed25519_SignInputVectorsSignAndVerify},
    {"HmacSha256_Rfc4231", HmacSha256_Rfc4231Vectors},
    {"HkdfSha256_Rfc5869_A1ToA3", HkdfSha256_Rfc5869VectorsA1ToA3},
    {"Base64_Rfc4648_Section10", Base64_Rfc4648Section10VectorsEncodeAndDecode},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// VectorSuite. Without it, failures would print the raw bytes of the struct.
void PrintTo(const VectorSuite& suite, std::ostream* out) { *out << suite.name; }

class RfcVectors : public ::testing::TestWithParam<VectorSuite> {};

// Failures inside run() count against the current parameter, so each suite passes or fails under
// its own name.
TEST_P(RfcVectors, Match) { GetParam().run(); }

// The names read like Primitives/RfcVectors.Match/HmacSha256_Rfc4231, so a filter can pick one
// suite.
INSTANTIATE_TEST_SUITE_P(Primitives, RfcVectors, ::testing::ValuesIn(suites),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tessaline::crypto
