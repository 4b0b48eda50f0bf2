#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "transport/protocol/device_info.hpp"
#include "transport/protocol/pen_event.hpp"

namespace tessaline::transport {

// What a transport's background work reports to the coordinator. The link-data variants come
// first, in tag order; the pairing, trust and disconnect variants of the transports follow them.
struct TransportEvent {
  struct Connected {
    std::string name; // the iPad's display name, "iPad (USB)" over the cable
    bool operator==(const Connected&) const = default;
  };
  struct Pen {
    protocol::PenEvent event;
    bool operator==(const Pen&) const = default;
  };
  struct Device {
    protocol::DeviceInfo info;
    bool operator==(const Device&) const = default;
  };
  struct Surface {
    std::uint16_t width; // from the iPad's Hello
    std::uint16_t height;
    bool operator==(const Surface&) const = default;
  };
  struct Latency {
    double round_trip_millis;
    bool operator==(const Latency&) const = default;
  };

  std::variant<Connected, Pen, Device, Surface, Latency> variant;

  bool operator==(const TransportEvent&) const = default;
};

} // namespace tessaline::transport
