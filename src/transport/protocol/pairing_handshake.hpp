#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/crypto/random_source.hpp"
#include "support/result.hpp"
#include "transport/protocol/key_derivation.hpp"
#include "transport/protocol/pairing_envelope.hpp"
#include "transport/protocol/secure_frame.hpp"

namespace tessaline::protocol {

// What a resumption needs of the stored peer.
struct PairingTrust {
  std::array<std::uint8_t, 16> peer_id{};
  std::array<std::uint8_t, 32> secret{};
};

struct BluetoothPairingStart {
  std::array<std::uint8_t, 16> local_id{}; // the trust store's local id
  std::optional<PairingTrust> stored_peer; // present: a resumption
  // On a resumption: the per-device permission to pair with a code should the iPad refuse the saved trust.
  bool pairing_fallback = false;
  std::string display_name; // usually receiver_display_name(...)
};

// The receiver's name in its request: COMPUTERNAME when set and not blank after trimming, else "Windows PC".
std::string receiver_display_name(std::optional<std::string_view> computer_name);

struct BluetoothPairingResult {
  bool first_pairing = false;
  std::array<std::uint8_t, 16> peer_id{}; // the iPad's identity id
  std::string peer_name;                  // the iPad's display name
  // Becomes the stored peer's secret after a first pairing; on a resumption the stored secret stays.
  std::array<std::uint8_t, 32> trust_secret{};
  SecureSession session;
};

// The receiver's side of the Bluetooth handshake, without I/O: the Bluetooth session carries its messages as plain
// control messages (PairingRequest 8, PairingResponse 9, PairingConfirm 10, PairingAck 11), shows the code, stores
// the peer and seals everything after it with the resulting session. Any failed step ends the attempt.
class BluetoothPairingHandshake {
public:
  // Makes the ephemeral X25519 key and the nonce from `random` and builds the request.
  static Result<BluetoothPairingHandshake> start(const BluetoothPairingStart& start, crypto::RandomSource& random);

  BluetoothPairingHandshake(BluetoothPairingHandshake&&) noexcept = default;
  BluetoothPairingHandshake& operator=(BluetoothPairingHandshake&&) noexcept = default;
  ~BluetoothPairingHandshake();

  // The PairingRequest payload.
  const crypto::Bytes& request() const { return request_; }
  bool first_pairing() const { return !stored_peer_.has_value(); }
  // The 32 lowercase hex digits of the request's nonce; names this attempt in the user's confirmation.
  const std::string& attempt_id() const { return attempt_id_; }

  // Takes the PairingResponse payload, checks it against the request and derives the keys.
  Result<void> accept_response(crypto::ByteView payload);
  // Shown to the user on a first pairing; set once a response was accepted.
  const std::string& pairing_code() const { return keys_.pairing_code; }
  // The name the iPad gave in its accepted response, shown beside the code.
  const std::string& peer_name() const { return response_.display_name; }
  // The user's confirmation of a first pairing; one that names another attempt is ignored (false).
  bool confirm(std::string_view attempt_id);
  // The PairingConfirm payload: after the response, and on a first pairing only once the user confirmed.
  Result<Tag> confirm_message() const;
  // Takes the PairingAck payload; on success the handshake is done.
  Result<BluetoothPairingResult> accept_ack(crypto::ByteView payload);

private:
  enum class Step { AwaitingResponse, AwaitingUser, ReadyToConfirm, Done, Failed };
  BluetoothPairingHandshake() = default;
  std::unexpected<Error> end_attempt(std::string message);

  Step step_ = Step::AwaitingResponse;
  std::optional<PairingTrust> stored_peer_;
  std::array<std::uint8_t, 32> ephemeral_secret_{};
  PairingMessage request_message_;
  crypto::Bytes request_;
  std::string attempt_id_;
  BluetoothPairingEnvelope response_;
  PairingKeys keys_;
};

} // namespace tessaline::protocol
