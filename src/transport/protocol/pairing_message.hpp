#pragma once

#include <array>
#include <cstdint>

#include "support/crypto/bytes.hpp"
#include "transport/protocol/protocol_constants.hpp"

namespace tessaline::protocol {

// One side's half of the Bluetooth handshake.
struct PairingMessage {
  // Asks for (receiver) or answers (iPad) a resumption with the stored secret.
  bool resume = false;
  // Receiver's resume request only: a code-confirmed pairing may follow if the iPad refuses the saved trust.
  bool pairing_fallback = false;
  std::array<std::uint8_t, 16> identity_id{};
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 16> nonce{};
  // Resume request or response tag; zeros in a first pairing.
  std::array<std::uint8_t, pairing_authentication_size> authentication{};

  bool operator==(const PairingMessage&) const = default;
};

using PairingHeader = std::array<std::uint8_t, pairing_header_size>;

// The 70 bytes that are hashed, tagged and open the envelope: magic, version, flags, id, public key, nonce.
PairingHeader encode_pairing_header(const PairingMessage& message);

} // namespace tessaline::protocol
