#pragma once

#include <array>
#include <cstdint>

#include "support/crypto/bytes.hpp"
#include "transport/protocol/control_kind.hpp"
#include "transport/protocol/secure_channel_error.hpp"

namespace tessaline::protocol {

// One direction of a sealed channel. Callers give each direction to one task at a time.
struct SecureDirection {
  std::array<std::uint8_t, 32> key{};
  // The next sequence to seal (outgoing) or the only one accepted next (incoming).
  std::uint64_t next_sequence = 0;
  std::array<std::uint8_t, 4> nonce_prefix{};

  ~SecureDirection();
};

// Both directions of a Bluetooth session after its handshake, as the receiver holds them.
struct SecureSession {
  SecureDirection outgoing; // Windows to iPad
  SecureDirection incoming; // iPad to Windows
  std::array<std::uint8_t, 16> peer_id{};
};

// Bytes 0..31 of the session keys seal Windows to iPad, bytes 32..63 iPad to Windows; both sequences start at 0.
SecureSession make_secure_session(crypto::FixedView<64> session_keys, crypto::FixedView<16> peer_id);

struct InnerMessage {
  ControlKind kind;
  crypto::Bytes payload;
  bool operator==(const InnerMessage&) const = default;
};

// Seals one control message (its kind byte and payload) as the payload of a Secure message. On failure the
// direction is unchanged and nothing is returned.
SecureResult<crypto::Bytes> seal_secure_frame(SecureDirection& outgoing, std::uint8_t kind, crypto::ByteView payload);

// Opens the payload of a received Secure message. Only the expected sequence number is accepted, so a repeated,
// lost or reordered frame is refused; on failure the direction is unchanged.
SecureResult<InnerMessage> open_secure_frame(SecureDirection& incoming, crypto::ByteView frame);

} // namespace tessaline::protocol
