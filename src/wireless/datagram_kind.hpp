#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>

namespace tessaline::wireless {

// The kind byte of a link datagram.
enum class DatagramKind : std::uint8_t {
  Fast = 1,    // unreliable, newest only; tied to the last Edge
  Control = 2, // reliable, in order
  Edge = 3,    // reliable, in order; opens a new Fast epoch
  Ack = 4,
  Ping = 5,
  Pong = 6,
  Close = 7, // reliable, in order, empty
};

inline std::optional<DatagramKind> datagram_kind_from_byte(std::uint8_t value) {
  if (value < 1 || value > 7)
    return std::nullopt;
  return static_cast<DatagramKind>(value);
}

inline bool is_reliable(DatagramKind kind) {
  return kind == DatagramKind::Control || kind == DatagramKind::Edge || kind == DatagramKind::Close;
}

// The name a kind prints as in log lines.
inline std::string_view datagram_kind_name(DatagramKind kind) {
  switch (kind) {
  case DatagramKind::Fast:
    return "Fast";
  case DatagramKind::Control:
    return "Control";
  case DatagramKind::Edge:
    return "Edge";
  case DatagramKind::Ack:
    return "Ack";
  case DatagramKind::Ping:
    return "Ping";
  case DatagramKind::Pong:
    return "Pong";
  case DatagramKind::Close:
    return "Close";
  }
  return "Unknown";
}

inline void PrintTo(DatagramKind kind, std::ostream* out) { *out << datagram_kind_name(kind); }

} // namespace tessaline::wireless
