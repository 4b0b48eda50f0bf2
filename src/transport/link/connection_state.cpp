#include "transport/link/connection_state.hpp"

#include "support/quoted_text.hpp"

#include <fmt/format.h>

namespace tessaline::link {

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

} // namespace tessaline::link
