#include "app/core/connection_state.hpp"

#include "support/quoted_text.hpp"

#include <fmt/format.h>

namespace tessaline::core {

std::string debug_string(const ConnectionState& state) {
  using Kind = ConnectionState::Kind;
  switch (state.kind) {
  case Kind::Disconnected:
    return "Disconnected";
  case Kind::Discovering:
    return "Discovering";
  case Kind::AwaitingSelection:
    return "AwaitingSelection";
  case Kind::Handshaking:
    return "Handshaking";
  case Kind::Pairing:
    return "Pairing { device_name: " + quoted_debug(state.text) + " }";
  case Kind::Connected:
    return "Connected { device_name: " + quoted_debug(state.text) + " }";
  case Kind::Error:
    return "Error(" + quoted_debug(state.text) + ")";
  }
  return "Disconnected";
}

TransportNoticeKind transport_change_notice(TransportKind previous, TransportKind current) {
  if (previous == TransportKind::Usb && current == TransportKind::Bluetooth)
    return {TransportNoticeKind::Kind::ContinuedOverBluetooth, {}, {}};
  if (previous == TransportKind::Bluetooth && current == TransportKind::Usb)
    return {TransportNoticeKind::Kind::SwitchedToUsb, {}, {}};
  return {TransportNoticeKind::Kind::Changed, std::string(transport_display_name(previous)),
          std::string(transport_display_name(current))};
}

} // namespace tessaline::core
