#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "support/crypto/bytes.hpp"
#include "support/crypto/chacha20_poly1305.hpp"
#include "transport/protocol/control_kind.hpp"
#include "transport/protocol/secure_channel_error.hpp"

namespace tessaline::protocol {

// The cipher context of one direction, set up with its key on the direction's first frame and kept for every frame
// after it. A copy of a direction sets up a context of its own, so two copies never share one.
class DirectionCipher {
public:
  DirectionCipher() = default;
  DirectionCipher(const DirectionCipher&) {}
  DirectionCipher& operator=(const DirectionCipher&) {
    cipher_.reset();
    return *this;
  }
  DirectionCipher(DirectionCipher&&) noexcept = default;
  DirectionCipher& operator=(DirectionCipher&&) noexcept = default;
  ~DirectionCipher() = default;

  // The context for `key`; none when it could not be set up.
  crypto::ChaCha20Poly1305* keyed(const std::array<std::uint8_t, 32>& key);

private:
  std::optional<crypto::ChaCha20Poly1305> cipher_;
};

// One direction of a sealed channel. Callers give each direction to one task at a time. The key is set before the
// direction seals or opens its first frame and stays as it is after that.
struct SecureDirection {
  std::array<std::uint8_t, 32> key{};
  // The next sequence to seal (outgoing) or the only one accepted next (incoming).
  std::uint64_t next_sequence = 0;
  std::array<std::uint8_t, 4> nonce_prefix{};
  DirectionCipher cipher;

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
