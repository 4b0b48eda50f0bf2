#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "support/crypto/ed25519.hpp"
#include "support/result.hpp"
#include "transport/protocol/trust_records.hpp"
#include "transport/protocol/trust_store.hpp"

namespace tessaline::wireless {

using protocol::LocalId;
using protocol::SigningSeed;
static_assert(std::tuple_size_v<SigningSeed> == crypto::ed25519_seed_size);

// The receiver's identity on the Wi-Fi link: the Ed25519 signing key made from a stored seed, its public key and
// the local id. The seed is the secret key; it stays inside this object and is wiped when the object goes.
class WirelessIdentity {
public:
  WirelessIdentity(const WirelessIdentity& other) = default;
  WirelessIdentity& operator=(const WirelessIdentity& other) = default;
  ~WirelessIdentity();

  const LocalId& local_id() const { return local_id_; }
  const crypto::Ed25519PublicKey& public_key() const { return public_key_; }
  // An RFC 8032 signature by this identity.
  Result<crypto::Ed25519Signature> sign(crypto::ByteView message) const;

private:
  friend WirelessIdentity identity_from_seed(const LocalId& local_id, const SigningSeed& seed);
  WirelessIdentity(const LocalId& local_id, const SigningSeed& seed, const crypto::Ed25519PublicKey& public_key)
      : local_id_(local_id), seed_(seed), public_key_(public_key) {}

  LocalId local_id_;
  SigningSeed seed_;
  crypto::Ed25519PublicKey public_key_;
};

// RFC 8032 key expansion of `seed`. A 32-byte seed always makes a key; only a broken crypto library could
// refuse one, and that ends the process rather than hand out an identity without a key.
WirelessIdentity identity_from_seed(const LocalId& local_id, const SigningSeed& seed);

// The identity made from the store's local id and signing seed; none for a store without a seed or one that cannot
// be read.
std::optional<WirelessIdentity> identity_of(protocol::TrustStore& store);

// Local id and public key; the signing key is never shown.
std::string debug_string(const WirelessIdentity& identity);
inline void PrintTo(const WirelessIdentity& identity, std::ostream* out) { *out << debug_string(identity); }

} // namespace tessaline::wireless
