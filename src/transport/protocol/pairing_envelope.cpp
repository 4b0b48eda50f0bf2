#include "transport/protocol/pairing_envelope.hpp"

#include <algorithm>

#include "support/utf8.hpp"
#include "transport/protocol/pairing_text.hpp"

namespace tessaline::protocol {
namespace {

std::unexpected<PairingEnvelopeError> envelope_fail(PairingEnvelopeError::Kind kind) {
  return std::unexpected(PairingEnvelopeError{kind});
}

} // namespace

std::string PairingEnvelopeError::text() const {
  switch (kind) {
  case Kind::Channel:
    return "invalid pairing message: " + channel.text();
  case Kind::InvalidEnvelopeLength:
    return "invalid Bluetooth pairing envelope length";
  case Kind::InvalidDisplayName:
    return "invalid Bluetooth pairing display name";
  }
  return "invalid Bluetooth pairing envelope";
}

std::string pairing_display_name(std::string_view name) {
  // Stopping at the first malformed byte as well as at 63 bytes keeps the name one the iPad can decode; a blank
  // name would be refused by the peer just like an empty one, so it gets the same stand-in.
  const std::string_view prefix = name.substr(0, utf8_prefix_length(name, pairing_display_name_max_bytes));
  if (is_blank_utf8(prefix))
    return std::string(pairing_fallback_display_name);
  return std::string(prefix);
}

crypto::Bytes encode_bluetooth_pairing_envelope(std::string_view display_name, const PairingMessage& message) {
  const std::string name = pairing_display_name(display_name);
  const PairingHeader header = encode_pairing_header(message);
  crypto::Bytes bytes;
  bytes.reserve(pairing_envelope_min_size + name.size());
  bytes.insert(bytes.end(), header.begin(), header.end());
  bytes.insert(bytes.end(), message.authentication.begin(), message.authentication.end());
  bytes.push_back(static_cast<std::uint8_t>(name.size()));
  bytes.insert(bytes.end(), name.begin(), name.end());
  return bytes;
}

std::expected<BluetoothPairingEnvelope, PairingEnvelopeError>
decode_bluetooth_pairing_envelope(crypto::ByteView bytes) {
  using Kind = PairingEnvelopeError::Kind;
  if (bytes.size() < pairing_envelope_min_size)
    return envelope_fail(Kind::InvalidEnvelopeLength);
  if (!std::equal(pairing_magic.begin(), pairing_magic.end(), bytes.begin()) || bytes[4] != pairing_version)
    return envelope_fail(Kind::Channel);
  const std::uint8_t flags = bytes[5];
  if (flags != 0 && flags != 1 && flags != 3)
    return envelope_fail(Kind::Channel);
  const std::size_t name_length = bytes[pairing_header_size + pairing_authentication_size];
  if (name_length > pairing_display_name_max_bytes || bytes.size() != pairing_envelope_min_size + name_length)
    return envelope_fail(Kind::InvalidEnvelopeLength);
  const std::string name(reinterpret_cast<const char*>(bytes.data()) + pairing_envelope_min_size, name_length);
  if (!is_valid_utf8(name) || is_blank_utf8(name))
    return envelope_fail(Kind::InvalidDisplayName);

  BluetoothPairingEnvelope envelope;
  envelope.display_name = name;
  PairingMessage& message = envelope.message;
  message.resume = (flags & 1) != 0;
  message.pairing_fallback = (flags & 2) != 0;
  auto in = bytes.begin() + 6;
  std::copy_n(in, 16, message.identity_id.begin());
  std::copy_n(in + 16, 32, message.public_key.begin());
  std::copy_n(in + 48, 16, message.nonce.begin());
  std::copy_n(bytes.begin() + pairing_header_size, pairing_authentication_size, message.authentication.begin());
  return envelope;
}

} // namespace tessaline::protocol
