#pragma once

#include <cstdint>

#include <asio/awaitable.hpp>

#include "transport/protocol/control_kind.hpp"
#include "transport/protocol/pen_event.hpp"
#include "wireless/datagram_kind.hpp"
#include "wireless/wireless_link.hpp"

// How the Wi-Fi session treats the iPad's messages on the link.
namespace tessaline::wifi {

// What becomes of one pen or touch record, by its type and the datagram kind it came in.
enum class InputRoute : std::uint8_t {
  OfferFast,   // a continuous sample: try-sent, dropped while the coordinator is behind
  Deliver,     // an edge of a stroke or gesture: waits for room, never dropped
  WrongChannel // the iPad sent it on a channel that does not carry it: logged and dropped
};

// Move and FingerScroll belong to the Fast channel, every other type to Edge.
InputRoute input_route(protocol::EventType type, wireless::DatagramKind kind);

// Whether the count of dropped samples is one that is logged: 1, 2, 4, 8, ...
constexpr bool logs_dropped_count(std::uint64_t count) { return count != 0 && (count & (count - 1)) == 0; }

// One Control message: the kind byte, then the body.
asio::awaitable<wireless::WirelessResult<void>> send_control(wireless::WirelessLink& link, protocol::ControlKind kind,
                                                             wireless::ByteView body);

} // namespace tessaline::wifi
