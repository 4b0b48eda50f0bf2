#include "app/core/connection_state.hpp"

#include <fmt/format.h>

namespace tessaline::core {
namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (static_cast<unsigned char>(c) < 0x20) {
        out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
      } else {
        out += c;
      }
    }
  }
  out += '"';
  return out;
}

} // namespace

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
    return "Pairing { device_name: " + quoted(state.text) + " }";
  case Kind::Connected:
    return "Connected { device_name: " + quoted(state.text) + " }";
  case Kind::Error:
    return "Error(" + quoted(state.text) + ")";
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
