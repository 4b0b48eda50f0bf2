#include "transport/core/transport_error.hpp"

#include <fmt/format.h>

namespace tessaline::transport {

namespace {
template <typename... Visitors> struct Overloaded : Visitors... { using Visitors::operator()...; };
template <typename... Visitors> Overloaded(Visitors...) -> Overloaded<Visitors...>;
} // namespace

std::string TransportError::message() const {
  return std::visit(
      Overloaded{
          [](const Io& e) { return fmt::format("io: {}", e.error.message()); },
          [](const Protocol& e) { return fmt::format("protocol: {}", e.error.message()); },
          [](const Json& e) { return fmt::format("json: {}", e.error); },
          [](const UsbMux& e) { return fmt::format("USB: {}", e.message); },
          [](const UsbMuxConnect& e) { return fmt::format("USB tunnel rejected with result {}", e.code); },
          [](const UsbHandshake& e) { return fmt::format("USB handshake: {}", e.message); },
          [](const UsbVersion& e) { return fmt::format("USB version: {}", e.message); },
          [](const Trust& e) { return fmt::format("trust store: {}", e.message); },
          [](const BluetoothTrustRejected&) {
            return std::string("The iPad no longer trusts this Windows PC. Pair again.");
          },
          [](const BluetoothPairingCancelled&) { return std::string("Bluetooth pairing was cancelled"); },
          [](const BluetoothWorkerCapacity&) {
            return std::string("Bluetooth is still closing previous connections. Wait a moment, then try again.");
          },
          [](const Other& e) { return e.message; },
      },
      variant);
}

link::ErrorKind error_kind_of(const TransportError& error) {
  using link::ErrorKind;
  using E = TransportError;
  // Every variant named: a new one fails to compile here until it is given its kind.
  return std::visit(Overloaded{
                        [](const E::Io&) { return ErrorKind::retryable; },
                        [](const E::Protocol&) { return ErrorKind::retryable; },
                        [](const E::Json&) { return ErrorKind::retryable; },
                        [](const E::UsbMux&) { return ErrorKind::retryable; },
                        [](const E::UsbMuxConnect&) { return ErrorKind::retryable; },
                        [](const E::UsbHandshake&) { return ErrorKind::retryable; },
                        [](const E::UsbVersion&) { return ErrorKind::not_retryable; },
                        [](const E::Trust&) { return ErrorKind::retryable; },
                        [](const E::BluetoothTrustRejected&) { return ErrorKind::not_retryable; },
                        [](const E::BluetoothPairingCancelled&) { return ErrorKind::not_retryable; },
                        [](const E::BluetoothWorkerCapacity&) { return ErrorKind::retryable; },
                        [](const E::Other&) { return ErrorKind::retryable; },
                    },
                    error.variant);
}

std::string TransportError::debug_string() const {
  return std::visit(Overloaded{
                        [](const Io& e) { return fmt::format("Io({:?})", e.error.message()); },
                        [](const Protocol& e) { return fmt::format("Protocol({})", e.error.debug_string()); },
                        [](const Json& e) { return fmt::format("Json({:?})", e.error); },
                        [](const UsbMux& e) { return fmt::format("UsbMux({:?})", e.message); },
                        [](const UsbMuxConnect& e) { return fmt::format("UsbMuxConnect({})", e.code); },
                        [](const UsbHandshake& e) { return fmt::format("UsbHandshake({:?})", e.message); },
                        [](const UsbVersion& e) { return fmt::format("UsbVersion({:?})", e.message); },
                        [](const Trust& e) { return fmt::format("Trust({:?})", e.message); },
                        [](const BluetoothTrustRejected&) { return std::string("BluetoothTrustRejected"); },
                        [](const BluetoothPairingCancelled&) { return std::string("BluetoothPairingCancelled"); },
                        [](const BluetoothWorkerCapacity&) { return std::string("BluetoothWorkerCapacity"); },
                        [](const Other& e) { return fmt::format("Other({:?})", e.message); },
                    },
                    variant);
}

} // namespace tessaline::transport
