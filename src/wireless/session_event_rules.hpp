#pragma once

#include <cstdint>

#include <asio/awaitable.hpp>

#include "transport/protocol/control_kind.hpp"
#include "transport/protocol/pen_event.hpp"
#include "wireless/datagram_kind.hpp"
#include "wireless/wireless_link.hpp"

// How the Wi-Fi session treats the iPad's messages on the link.
namespace tessaline::wifi {

// Move and FingerScroll belong to the Fast channel, every other type to Edge; a record on the other channel is
// logged and dropped. What a full queue does to a record is the link's back-pressure rule.
bool on_its_channel(protocol::EventType type, wireless::DatagramKind kind);

// One Control message: the kind byte, then the body.
asio::awaitable<wireless::WirelessResult<void>> send_control(wireless::WirelessLink& link, protocol::ControlKind kind,
                                                             wireless::ByteView body);

} // namespace tessaline::wifi
