/*
 * Derives Ed25519 public keys, signs and verifies through OpenSSL, and adds its own checks on
 * encoded points and scalars. Verification runs the cheap byte comparisons on S, R and the public
 * key first and calls OpenSSL only when they pass. The decompression test is separate from
 * verification and does its field arithmetic with big numbers. Failures in key derivation and
 * signing come back as results, a verification that cannot be completed counts as false, and a big
 * number failure in the decompression test aborts the process.
 */
#include "support/crypto/ed25519.hpp"

#include <algorithm>
#include <memory>

#include <openssl/bn.h>

#include "support/crypto/openssl_handles.hpp"

namespace tessaline::crypto {
namespace {

// Encodings (sign bit ignored) of the points of order 1, 2, 4 and 8, and the non-canonical forms of y = 0 and
// y = 1 (p and p + 1). Together they are every encoding whose point has small order.
constexpr std::uint8_t small_order_encodings[][32] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
     0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
     0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
};

// The group order L = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr std::uint8_t group_order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                          0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// Returns an empty handle on failure; both callers test it before use.
detail::EvpPkey private_key(FixedView<ed25519_seed_size> seed) {
  return detail::EvpPkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
}

using BigNum = std::unique_ptr<BIGNUM, detail::OpenSslDeleter<BIGNUM, BN_free>>;
using BigNumContext = std::unique_ptr<BN_CTX, detail::OpenSslDeleter<BN_CTX, BN_CTX_free>>;

BigNum from_little_endian(FixedView<32> bytes) { return BigNum(BN_lebin2bn(bytes.data(), 32, nullptr)); }

} // namespace

// Decides whether x exists without computing it: solve the curve equation for x^2, then test
// whether that is a square mod p. For example, y = 0 gives x^2 = p - 1, which is a square for this
// p, so that encoding passes with either sign bit.
bool ed25519_point_decompresses(FixedView<32> encoded_point) {
  if (!ed25519_point_is_canonical(encoded_point))
    return false;
  FixedBytes<32> y_bytes{};
  std::copy(encoded_point.begin(), encoded_point.end(), y_bytes.begin());
  // The top bit of the last byte carries the sign of x and is not part of y, so it is saved and
  // cleared before y is read as a number.
  const bool x_negative = (y_bytes[31] & 0x80) != 0;
  y_bytes[31] &= 0x7f;

  const BigNumContext ctx(BN_CTX_new());
  BigNum p(BN_new()), y(from_little_endian(y_bytes)), y2(BN_new()), u(BN_new()), v(BN_new()), d(BN_new()),
      denominator(BN_new()), x2(BN_new()), exponent(BN_new()), legendre(BN_new());
  if (!ctx || !p || !y || !y2 || !u || !v || !d || !denominator || !x2 || !exponent || !legendre)
    detail::openssl_failed("Ed25519 point decoding");
  // p = 2^255 - 19; d = -121665 / 121666 mod p.
  bool ok = BN_set_bit(p.get(), 255) == 1 && BN_sub_word(p.get(), 19) == 1;
  // Division mod p is multiplication by an inverse: 121665 times the inverse of 121666 gives -d,
  // and subtracting that from p gives d.
  ok = ok && BN_set_word(denominator.get(), 121666) == 1 &&
       BN_mod_inverse(denominator.get(), denominator.get(), p.get(), ctx.get()) != nullptr &&
       BN_set_word(d.get(), 121665) == 1 && BN_mod_mul(d.get(), d.get(), denominator.get(), p.get(), ctx.get()) == 1 &&
       BN_mod_sub(d.get(), p.get(), d.get(), p.get(), ctx.get()) == 1;
  // x^2 = (y^2 - 1) / (d y^2 + 1); the denominator never vanishes on this curve.
  ok = ok && BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get()) == 1 && BN_copy(u.get(), y2.get()) != nullptr &&
       BN_sub_word(u.get(), 1) == 1 && BN_nnmod(u.get(), u.get(), p.get(), ctx.get()) == 1 &&
       BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get()) == 1 && BN_add_word(v.get(), 1) == 1 &&
       BN_nnmod(v.get(), v.get(), p.get(), ctx.get()) == 1 &&
       BN_mod_inverse(v.get(), v.get(), p.get(), ctx.get()) != nullptr &&
       BN_mod_mul(x2.get(), u.get(), v.get(), p.get(), ctx.get()) == 1;
  if (!ok)
    detail::openssl_failed("Ed25519 point decoding");
  // Zero needs its own branch, because the power below would give 0 rather than 1 although 0 is a
  // square. Its only root is x = 0, which has no negative, so a set sign bit is refused. This
  // happens for y = 1 and y = p - 1.
  if (BN_is_zero(x2.get()))
    return !x_negative;
  // Euler's criterion: x^2 has a square root exactly when x2^((p-1)/2) = 1.
  ok = BN_copy(exponent.get(), p.get()) != nullptr && BN_sub_word(exponent.get(), 1) == 1 &&
       BN_rshift1(exponent.get(), exponent.get()) == 1 &&
       BN_mod_exp(legendre.get(), x2.get(), exponent.get(), p.get(), ctx.get()) == 1;
  if (!ok)
    detail::openssl_failed("Ed25519 point decoding");
  return BN_is_one(legendre.get());
}

// Compares with the sign bit masked out, so one table row covers both encodings that share a y.
bool ed25519_point_has_small_order(FixedView<32> encoded_point) {
  for (const auto& candidate : small_order_encodings) {
    bool same = (encoded_point[31] & 0x7f) == candidate[31];
    for (std::size_t i = 0; i < 31 && same; ++i)
      same = encoded_point[i] == candidate[i];
    if (same)
      return true;
  }
  return false;
}

bool ed25519_point_is_canonical(FixedView<32> encoded_point) {
  // y must be below p = 2^255 - 19: only 0x7f ff .. ff followed by a low byte of 0xed or more reaches it.
  if ((encoded_point[31] & 0x7f) != 0x7f)
    return true;
  for (std::size_t i = 1; i < 31; ++i)
    if (encoded_point[i] != 0xff)
      return true;
  // Every higher byte now equals that of p, so the low byte decides: 0xec is p - 1 and passes,
  // 0xed is p itself and fails.
  return encoded_point[0] < 0xed;
}

bool ed25519_scalar_is_canonical(FixedView<32> scalar) {
  // Runs from the most significant byte, the last one, and the first difference decides. A scalar
  // ending in 0x0f is below L at once, since L ends in 0x10; one ending in 0x11 is above it.
  // Testing before the decrement lets the unsigned index stop after 0.
  for (std::size_t i = 32; i-- > 0;) {
    if (scalar[i] < group_order[i])
      return true;
    if (scalar[i] > group_order[i])
      return false;
  }
  return false; // equal to L
}

Result<Ed25519PublicKey> ed25519_public_key(FixedView<ed25519_seed_size> seed) {
  const auto key = private_key(seed);
  Ed25519PublicKey public_key{};
  // Passed in as the buffer's capacity and overwritten with the number of bytes written, which
  // must be the full 32.
  std::size_t length = public_key.size();
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &length) != 1 || length != public_key.size())
    return fail("Ed25519 public key could not be computed");
  return public_key;
}

Result<Ed25519Signature> ed25519_sign(FixedView<ed25519_seed_size> seed, ByteView message) {
  const auto key = private_key(seed);
  const detail::EvpMdCtx ctx(EVP_MD_CTX_new());
  Ed25519Signature signature{};
  std::size_t length = signature.size();
  // Ed25519 hashes internally, so no digest is named, and the message must go through the one-shot
  // EVP_DigestSign call rather than in pieces.
  if (!key || !ctx || EVP_DigestSignInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key.get(), nullptr) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()) != 1 ||
      length != signature.size())
    return fail("Ed25519 signing failed");
  return signature;
}

bool ed25519_verify(FixedView<ed25519_public_key_size> public_key, ByteView message, ByteView signature) {
  if (signature.size() != ed25519_signature_size)
    return false;
  // The signature is R, an encoded point, followed by S, a scalar, at 32 bytes each. The length
  // check above keeps both views within the signature.
  const FixedView<32> r(signature.data(), 32);
  const FixedView<32> s(signature.data() + 32, 32);
  // S and S + L would satisfy the same equation, so only the value below L is accepted.
  if (!ed25519_scalar_is_canonical(s) || ed25519_point_has_small_order(r))
    return false;
  if (!ed25519_point_is_canonical(public_key) || ed25519_point_has_small_order(public_key))
    return false;
  const detail::EvpPkey key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  const detail::EvpMdCtx ctx(EVP_MD_CTX_new());
  if (!key || !ctx)
    return false;
  if (EVP_DigestVerifyInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key.get(), nullptr) != 1)
    return false;
  // Only 1 means a valid signature. A mismatch gives 0 and other errors may be negative, so
  // testing for nonzero would accept errors.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

} // namespace tessaline::crypto
