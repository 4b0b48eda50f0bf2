#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "transport/link/error_kind.hpp"

namespace tessaline::link {

// The connection state users see, as a session reports it.
struct ConnectionState {
  enum class Kind : std::uint8_t {
    Disconnected,
    Discovering,
    AwaitingSelection,
    Handshaking,
    Pairing,
    Connected,
    Error
  };

  Kind kind = Kind::Disconnected;
  std::string text; // the device name for Pairing and Connected, the message for Error; empty otherwise
  ErrorKind error_kind = ErrorKind::retryable; // read with Error only

  static ConnectionState disconnected() { return {Kind::Disconnected, {}}; }
  static ConnectionState discovering() { return {Kind::Discovering, {}}; }
  static ConnectionState awaiting_selection() { return {Kind::AwaitingSelection, {}}; }
  static ConnectionState handshaking() { return {Kind::Handshaking, {}}; }
  static ConnectionState pairing(std::string device_name) { return {Kind::Pairing, std::move(device_name)}; }
  static ConnectionState connected(std::string device_name) { return {Kind::Connected, std::move(device_name)}; }
  static ConnectionState error(std::string message, ErrorKind error_kind = ErrorKind::retryable) {
    return {Kind::Error, std::move(message), error_kind};
  }

  bool operator==(const ConnectionState&) const = default;
};

// "Disconnected", "Pairing { device_name: \"Ann's iPad\" }", "Error(\"link lost\")": texts quoted and escaped.
std::string debug_string(const ConnectionState& state);

} // namespace tessaline::link
