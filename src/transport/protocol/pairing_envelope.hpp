#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "support/crypto/bytes.hpp"
#include "transport/protocol/pairing_message.hpp"
#include "transport/protocol/secure_channel_error.hpp"

namespace tessaline::protocol {

// The whole payload of a PairingRequest or PairingResponse: header, authentication, name length, UTF-8 name.
struct BluetoothPairingEnvelope {
  std::string display_name;
  PairingMessage message;
  bool operator==(const BluetoothPairingEnvelope&) const = default;
};

struct PairingEnvelopeError {
  enum class Kind { Channel, InvalidEnvelopeLength, InvalidDisplayName };
  Kind kind;
  // For Channel: in practice InvalidPairingMessage.
  SecureChannelError channel{SecureChannelErrorKind::InvalidPairingMessage};

  std::string text() const;
  bool operator==(const PairingEnvelopeError&) const = default;
};

// The name the envelope carries: the longest prefix of whole UTF-8 characters of at most 63 bytes, or "Computer"
// when that prefix is empty or blank.
std::string pairing_display_name(std::string_view name);

crypto::Bytes encode_bluetooth_pairing_envelope(std::string_view display_name, const PairingMessage& message);
std::expected<BluetoothPairingEnvelope, PairingEnvelopeError> decode_bluetooth_pairing_envelope(crypto::ByteView bytes);

} // namespace tessaline::protocol
