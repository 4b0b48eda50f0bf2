#pragma once

#include <string_view>

#include "support/crypto/ed25519.hpp"
#include "support/result.hpp"

namespace tessaline::update {

// The Ed25519 public key that signs update manifests, decoded and vetted.
struct UpdateRoot {
  crypto::Ed25519PublicKey key{};
};

// Decodes the 44 Base64 characters of the root key afresh: "invalid signature/root base64", "incorrect
// signature/root length", "invalid update root: …" when the point does not decompress, "weak update root is not
// allowed" for a key of small order.
Result<UpdateRoot> load_update_root(std::string_view encoded_key);

} // namespace tessaline::update
