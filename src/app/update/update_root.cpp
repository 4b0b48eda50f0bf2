/*
 * Decodes the root key and returns it only after its length, curve point and order have been
 * checked, in that order.
 */
#include "app/update/update_root.hpp"

#include <algorithm>

#include "support/base64.hpp"

namespace tessaline::update {

Result<UpdateRoot> load_update_root(std::string_view encoded_key) {
  const auto bytes = base64_decode(encoded_key);
  if (!bytes)
    return fail("invalid signature/root base64");
  // Must precede the copy, which writes as many bytes as were decoded into a fixed-size array.
  if (bytes->size() != crypto::ed25519_public_key_size)
    return fail("incorrect signature/root length");
  UpdateRoot root;
  std::copy(bytes->begin(), bytes->end(), root.key.begin());
  if (!crypto::ed25519_point_decompresses(root.key))
    return fail("invalid update root: the key is not a point of the Edwards curve");
  if (crypto::ed25519_point_has_small_order(root.key))
    return fail("weak update root is not allowed");
  return root;
}

} // namespace tessaline::update
