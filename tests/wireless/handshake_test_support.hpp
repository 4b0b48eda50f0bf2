/*
 * Fixes the identities, keys and context string that the wireless tests share, and pairs a
 * receiver with the simulated iPad it talks to. The inputs are constants or come from a seeded
 * random source, so a failing handshake can be run again with the same values.
 */
#pragma once

#include <optional>

#include "support/crypto/random_source.hpp"
#include "tests/wireless/ipad_handshake_double.hpp"
#include "wireless/handshake_messages.hpp"

namespace tessaline::wireless::test {

template <std::size_t N> std::array<std::uint8_t, N> filled(std::uint8_t value) {
  std::array<std::uint8_t, N> out{};
  out.fill(value);
  return out;
}

inline const std::string handshake_context = "_tessaline._udp";
inline const IdentityId receiver_id = filled<16>(0xA1);
inline const IdentityId ipad_id = filled<16>(0xB2);
inline const Key32 stored_secret = filled<32>(0x5E);

// `seed` fills only the signing seed: another value gives an iPad with the same identity id but a
// different signing key.
inline IpadHandshakeDouble::Options ipad_options(std::uint8_t seed = 0x01) {
  return {ipad_id, filled<32>(seed), filled<32>(0x0C), filled<16>(0x9D), handshake_context};
}

// One attempt: the receiver's state and the iPad that answers it.
struct Handshake {
  explicit Handshake(std::uint64_t random_seed = 7, IpadHandshakeDouble::Options options = ipad_options())
      : random(random_seed), ipad(options) {}

  HandshakeState new_state() {
    return new_handshake_state(identity, crypto::as_bytes(handshake_context), random).value();
  }
  // The record of an iPad trusted since pairing: its key pinned.
  TrustRecord pinned_record() const { return TrustRecord(trust_mode_pinned, ipad.signing_key(), stored_secret); }

  WirelessIdentity identity = identity_from_seed(receiver_id, filled<32>(0x42));
  crypto::DeterministicRandomSource random;
  IpadHandshakeDouble ipad;
};

} // namespace tessaline::wireless::test
