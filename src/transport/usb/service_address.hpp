#pragma once

#include <string_view>

#include <asio/ip/tcp.hpp>

#include "transport/usb/usb_transport_error.hpp"

namespace tessaline::usb {

inline constexpr std::string_view usbmuxd_address_variable = "TESSALINE_USBMUXD_ADDRESS";
inline constexpr std::string_view default_usbmuxd_address = "127.0.0.1:27015";

// An IPv4 address with port ("127.0.0.1:27015") or a bracketed IPv6 address with port ("[::1]:27015"); host
// names are refused. Fails with UsbMux "invalid service address: invalid socket address syntax".
TransportResult<asio::ip::tcp::endpoint> parse_service_address(std::string_view text);

// The multiplexer service's address from TESSALINE_USBMUXD_ADDRESS, or 127.0.0.1:27015 when it is unset.
TransportResult<asio::ip::tcp::endpoint> usbmuxd_address();

} // namespace tessaline::usb
