#pragma once

#include <string_view>

#include <asio/ip/tcp.hpp>

#include "transport/usb/usb_transport_error.hpp"

namespace tessaline::usb {

// Where the receiver's start-up looks for the multiplexer service's address, and what it uses without one.
inline constexpr std::string_view usbmuxd_address_variable = "TESSALINE_USBMUXD_ADDRESS";
inline constexpr std::string_view default_usbmuxd_address = "127.0.0.1:27015";

// An IPv4 address with port ("127.0.0.1:27015") or a bracketed IPv6 address with port ("[::1]:27015"); host
// names are refused. Fails with UsbMux "invalid service address: invalid socket address syntax".
TransportResult<asio::ip::tcp::endpoint> parse_service_address(std::string_view text);

} // namespace tessaline::usb
