/*
 * Maps an error's kind to a fixed English text, which to_error() and the fmt formatter both pass
 * on. Only the sequence mismatch also reads the two numbers stored beside the kind.
 */
#include "transport/protocol/secure_channel_error.hpp"

namespace tessaline::protocol {

std::string SecureChannelError::text() const {
  switch (kind) {
  case SecureChannelErrorKind::InvalidPairingMessage:
    return "invalid pairing message";
  case SecureChannelErrorKind::PairingModeMismatch:
    return "pairing mode mismatch";
  case SecureChannelErrorKind::KeyDerivationFailed:
    return "key derivation failed";
  case SecureChannelErrorKind::AuthenticationFailed:
    return "authentication failed";
  case SecureChannelErrorKind::TruncatedSecureFrame:
    return "truncated secure frame";
  case SecureChannelErrorKind::UnexpectedSequence:
    return fmt::format("unexpected sequence: expected {}, got {}", expected, got);
  case SecureChannelErrorKind::UnknownInnerFrameType:
    return "unknown inner frame type";
  case SecureChannelErrorKind::NestedSecureFrame:
    return "nested secure frame";
  case SecureChannelErrorKind::SequenceExhausted:
    return "secure frame sequence exhausted";
  }
  // Reached only when kind holds a value that is no enumerator; leaving out a default lets
  // compilers warn about a new enumerator without a case.
  return "unknown secure channel error";
}

} // namespace tessaline::protocol
