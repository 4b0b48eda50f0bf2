/*
 * Turns a stored seed into an identity that can sign. identity_of reads the store and passes the
 * seed to identity_from_seed, which derives the public key from it each time, so the two halves of
 * the key always belong together.
 */
#include "wireless/wireless_identity.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "support/crypto/constant_time.hpp"
#include "support/hex.hpp"

namespace tessaline::wireless {

// Copies hold their own seed, so each one wipes its own.
WirelessIdentity::~WirelessIdentity() { crypto::secure_wipe(seed_); }

Result<crypto::Ed25519Signature> WirelessIdentity::sign(crypto::ByteView message) const {
  return crypto::ed25519_sign(seed_, message);
}

WirelessIdentity identity_from_seed(const LocalId& local_id, const SigningSeed& seed) {
  auto public_key = crypto::ed25519_public_key(seed);
  if (!public_key) {
    std::fprintf(stderr, "Ed25519 key expansion failed: %s\n", public_key.error().message.c_str());
    std::abort();
  }
  return WirelessIdentity(local_id, seed, *public_key);
}

std::optional<WirelessIdentity> identity_of(protocol::TrustStore& store) {
  const auto local_id = store.local_id();
  auto seed = store.signing_seed();
  // No identity comes from a missing local id, a failed seed read or a read that found no seed.
  if (!local_id || !seed || !*seed)
    return std::nullopt;
  auto identity = identity_from_seed(*local_id, **seed);
  // The identity holds its own copy by now; wiping any earlier would build it from a cleared seed.
  crypto::secure_wipe(**seed);
  return identity;
}

std::string debug_string(const WirelessIdentity& identity) {
  return fmt::format("WirelessIdentity {{ local_id: {}, public_key: {}, signing_key: <redacted> }}",
                     hex_encode(identity.local_id()), hex_encode(identity.public_key()));
}

} // namespace tessaline::wireless
