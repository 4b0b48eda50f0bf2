#pragma once

#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "support/result.hpp"
#include "transport/link/error_kind.hpp"

namespace tessaline::wireless {

enum class WirelessErrorKind : std::uint8_t { Handshake, Packet, Exhausted, Timeout, Cancelled, Trust, Random, Io };

// The error of every operation of the Wi-Fi link. Callers decide by kind (a bad handshake outranks a timeout when
// connecting, a bad datagram is dropped); the text is what reaches the log and the status the user sees.
struct WirelessError {
  WirelessErrorKind kind = WirelessErrorKind::Packet;
  // Trust: the description; Random: the generator's error; Io: the socket error. Empty for the other kinds.
  std::string detail;

  static WirelessError io(const std::error_code& error);
  static WirelessError io(const Error& error) { return {WirelessErrorKind::Io, error.message}; }

  std::string text() const;
  Error to_error() const { return Error{text()}; }
  bool operator==(const WirelessError&) const = default;
};

// The system refused the network to the receiver (a socket error of access denied or not permitted).
bool is_access_denied(const WirelessError& error);

// Whether the error may go away by itself: a cancelled pairing and a network the system refuses stay until the
// user changes something; a bad handshake or datagram, a timeout, an exhausted window, a trust-store or randomness
// failure and any other socket error may pass.
link::ErrorKind error_kind_of(const WirelessError& error);

template <typename T> using WirelessResult = std::expected<T, WirelessError>;

inline std::unexpected<WirelessError> wireless_fail(WirelessErrorKind kind, std::string detail = {}) {
  return std::unexpected(WirelessError{kind, std::move(detail)});
}

inline void PrintTo(const WirelessError& error, std::ostream* out) { *out << error.text(); }

} // namespace tessaline::wireless

template <> struct fmt::formatter<tessaline::wireless::WirelessError> : fmt::formatter<std::string> {
  auto format(const tessaline::wireless::WirelessError& error, format_context& ctx) const {
    return fmt::formatter<std::string>::format(error.text(), ctx);
  }
};
