#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/clock.hpp"
#include "transport/usb/usb_error.hpp"
#include "transport/usb/usbmux_messages.hpp"

namespace tessaline::usb {

// Time limits of one exchange with the multiplexer service; tests pass shorter ones.
struct UsbMuxLimits {
  std::chrono::milliseconds connect{2000}; // TCP connection to the service
  std::chrono::milliseconds reply{2000};   // from the start of reading the reply to its last byte
};

// A limit on a whole exchange, beside the limits of its steps: once it passes, whatever step is running fails with
// `message` (a UsbMux error; it must outlive the exchange). The earlier of it and a step's limit is the one that
// counts; on a tie, this one.
struct UsbMuxWholeLimit {
  std::chrono::milliseconds limit;
  std::string_view message;
};

// "127.0.0.1:27015", "[::1]:27015".
std::string format_service_address(const asio::ip::tcp::endpoint& address);

// The iPads attached by cable, in the order the service lists them. Every call opens its own connection
// and closes it before returning; abandoning the coroutine closes it too. The limits run on `clock`; `whole`,
// when given, counts from the call.
asio::awaitable<UsbResult<std::vector<UsbDeviceEntry>>>
list_usb_devices(asio::ip::tcp::endpoint service, UsbMuxLimits limits = {}, const Clock& clock = system_clock(),
                 std::optional<UsbMuxWholeLimit> whole = std::nullopt);

// A byte stream to the iPad app's port 2347 on `device_id` (from a listing), with TCP_NODELAY on. It is read
// and written with the Peertalk frame functions and closed by dropping it.
asio::awaitable<UsbResult<asio::ip::tcp::socket>> connect_usb_tunnel(asio::ip::tcp::endpoint service,
                                                                     std::uint32_t device_id, UsbMuxLimits limits = {},
                                                                     const Clock& clock = system_clock());

} // namespace tessaline::usb
