#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <system_error>
#include <variant>

#include "support/result.hpp"
#include "transport/link/error_kind.hpp"
#include "transport/protocol/frame_error.hpp"

namespace tessaline::transport {

// The error of every transport operation; its display text is what the status shows and the
// coordinator logs.
struct TransportError {
  struct Io {
    std::error_code error;
    bool operator==(const Io&) const = default;
  };
  struct Protocol {
    protocol::FrameError error;
    bool operator==(const Protocol&) const = default;
  };
  struct Json {
    std::string error; // the JSON reader's text
    bool operator==(const Json&) const = default;
  };
  struct UsbMux {
    std::string message;
    bool operator==(const UsbMux&) const = default;
  };
  struct UsbMuxConnect {
    std::uint32_t code; // the multiplexer's connect result
    bool operator==(const UsbMuxConnect&) const = default;
  };
  struct UsbHandshake {
    std::string message;
    bool operator==(const UsbHandshake&) const = default;
  };
  struct UsbVersion {
    std::string message;
    bool operator==(const UsbVersion&) const = default;
  };
  struct Trust {
    std::string message;
    bool operator==(const Trust&) const = default;
  };
  struct BluetoothTrustRejected {
    bool operator==(const BluetoothTrustRejected&) const = default;
  };
  struct BluetoothPairingCancelled {
    bool operator==(const BluetoothPairingCancelled&) const = default;
  };
  struct BluetoothWorkerCapacity {
    bool operator==(const BluetoothWorkerCapacity&) const = default;
  };
  struct Other {
    std::string message;
    bool operator==(const Other&) const = default;
  };

  // In tag order 0..11.
  std::variant<Io, Protocol, Json, UsbMux, UsbMuxConnect, UsbHandshake, UsbVersion, Trust, BluetoothTrustRejected,
               BluetoothPairingCancelled, BluetoothWorkerCapacity, Other>
      variant;

  bool operator==(const TransportError&) const = default;

  static TransportError other(std::string message) { return TransportError{Other{std::move(message)}}; }

  // "USB tunnel rejected with result 3", "protocol: frame truncated: ...", an Other's message alone.
  std::string message() const;
  // The variant name, with its payload in parentheses when it has one: UsbMux("...").
  std::string debug_string() const;
  Error to_error() const { return Error{message()}; }
};

// Whether the error may go away by itself: a refused trust, a refused or cancelled pairing and a protocol version
// the iPad does not share stay until the user or the iPad changes something; everything else may pass.
link::ErrorKind error_kind_of(const TransportError& error);

template <typename T> using TransportResult = std::expected<T, TransportError>;

inline std::unexpected<TransportError> transport_error(std::string message) {
  return std::unexpected(TransportError::other(std::move(message)));
}

} // namespace tessaline::transport
