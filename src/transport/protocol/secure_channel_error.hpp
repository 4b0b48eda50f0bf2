#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <fmt/format.h>

#include "support/result.hpp"

namespace tessaline::protocol {

// Numbered as the iPad app numbers them.
enum class SecureChannelErrorKind : std::uint8_t {
  InvalidPairingMessage = 0,
  PairingModeMismatch = 1,
  KeyDerivationFailed = 2,
  AuthenticationFailed = 3,
  TruncatedSecureFrame = 4,
  UnexpectedSequence = 5,
  UnknownInnerFrameType = 6,
  NestedSecureFrame = 7,
  SequenceExhausted = 8,
};

// The error of sealed frames, the key schedule and the pairing messages. Displays as its text alone.
struct SecureChannelError {
  SecureChannelErrorKind kind;
  // Only for UnexpectedSequence.
  std::uint64_t expected = 0;
  std::uint64_t got = 0;

  static SecureChannelError unexpected_sequence(std::uint64_t expected, std::uint64_t got) {
    return {SecureChannelErrorKind::UnexpectedSequence, expected, got};
  }
  std::string text() const;
  Error to_error() const { return Error{text()}; }
  bool operator==(const SecureChannelError&) const = default;
};

template <typename T> using SecureResult = std::expected<T, SecureChannelError>;

inline std::unexpected<SecureChannelError> secure_fail(SecureChannelErrorKind kind) {
  return std::unexpected(SecureChannelError{kind});
}

} // namespace tessaline::protocol

template <> struct fmt::formatter<tessaline::protocol::SecureChannelError> : fmt::formatter<std::string> {
  auto format(const tessaline::protocol::SecureChannelError& error, format_context& ctx) const {
    return fmt::formatter<std::string>::format(error.text(), ctx);
  }
};
