#include "support/crypto/ed25519.hpp"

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

detail::EvpPkey private_key(FixedView<ed25519_seed_size> seed) {
  return detail::EvpPkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
}

} // namespace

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
  return encoded_point[0] < 0xed;
}

bool ed25519_scalar_is_canonical(FixedView<32> scalar) {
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
  if (!key || !ctx || EVP_DigestSignInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key.get(), nullptr) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()) != 1 ||
      length != signature.size())
    return fail("Ed25519 signing failed");
  return signature;
}

bool ed25519_verify(FixedView<ed25519_public_key_size> public_key, ByteView message, ByteView signature) {
  if (signature.size() != ed25519_signature_size)
    return false;
  const FixedView<32> r(signature.data(), 32);
  const FixedView<32> s(signature.data() + 32, 32);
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
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

} // namespace tessaline::crypto
