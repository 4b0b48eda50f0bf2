#include "support/crypto/hkdf.hpp"

#include <algorithm>

#include "support/crypto/constant_time.hpp"
#include "support/crypto/hmac.hpp"

// HKDF is written out over OpenSSL's HMAC rather than through its KDF provider: the provider refuses empty keys
// and zero lengths that RFC 5869 allows, and the two steps are a few lines each.
namespace tessaline::crypto {

Sha256Digest hkdf_sha256_extract(ByteView salt, ByteView input_key_material) {
  return hmac_sha256(salt, input_key_material);
}

Result<Bytes> hkdf_sha256_expand(ByteView pseudo_random_key, ByteView info, std::size_t length) {
  if (length > hkdf_sha256_max_length)
    return fail("HKDF-SHA-256 output length exceeds 8160 bytes");
  Bytes out;
  out.reserve(length);
  Sha256Digest block{};
  for (std::uint8_t counter = 1; out.size() < length; ++counter) {
    const ByteView previous = counter == 1 ? ByteView{} : ByteView{block};
    block = hmac_sha256_parts(pseudo_random_key, {previous, info, ByteView{&counter, 1}});
    const std::size_t take = std::min(block.size(), length - out.size());
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
  }
  secure_wipe(block);
  return out;
}

Result<Bytes> hkdf_sha256(ByteView salt, ByteView input_key_material, ByteView info, std::size_t length) {
  Sha256Digest prk = hkdf_sha256_extract(salt, input_key_material);
  auto out = hkdf_sha256_expand(prk, info, length);
  secure_wipe(prk);
  return out;
}

} // namespace tessaline::crypto
