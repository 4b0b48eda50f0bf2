#pragma once

#include <cstdint>
#include <string>

#include "app/records/transport_kind.hpp"
#include "transport/link/connection_state.hpp"

namespace tessaline::records {

// The connection state users see; the sessions below the app report it in this form.
using ConnectionState = link::ConnectionState;

using link::debug_string;

// A change of transport worth telling the user.
struct TransportNoticeKind {
  enum class Kind : std::uint8_t { SwitchedToUsb, ContinuedOverBluetooth, Changed };

  Kind kind = Kind::Changed;
  std::string previous; // display names, only for Changed
  std::string current;

  bool operator==(const TransportNoticeKind&) const = default;
};

} // namespace tessaline::records
