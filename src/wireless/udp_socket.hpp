#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <system_error>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/udp.hpp>
#include <asio/use_awaitable.hpp>

#include "support/clock.hpp"
#include "support/crypto/bytes.hpp"
#include "support/time_limit.hpp"
#include "wireless/wireless_error.hpp"

namespace tessaline::wireless {

using UdpSocket = asio::ip::udp::socket;
using Instant = std::chrono::steady_clock::time_point;

// Expedited forwarding (DSCP 46) for every datagram of the link.
inline constexpr int wireless_traffic_class = 184;
inline constexpr int wireless_socket_buffer_size = 256 * 1024;
inline constexpr std::chrono::milliseconds wireless_send_limit{200};
// One byte more than the largest datagram, so that an oversized one shows itself by filling the buffer.
inline constexpr std::size_t wireless_receive_buffer_size = 1201;
using ReceiveBuffer = std::span<std::uint8_t, wireless_receive_buffer_size>;

// Opens a UDP socket of the address's family with the link's traffic class (best effort), 256 KiB receive and send
// buffers and no connection-reset reports, and binds it (port 0 and the unspecified address allowed). On a failure
// the socket is closed and the error is Io.
WirelessResult<UdpSocket> create_udp_socket(const asio::any_io_executor& executor,
                                            const asio::ip::udp::endpoint& bind_address);

// Switches the socket to non-blocking mode for the runtime's reactor; closes it on a failure.
WirelessResult<void> register_udp_socket(UdpSocket& socket);

// Errors that cost only the datagram concerned: a truncated message, a network or connection reset, an ICMP
// port-unreachable reported back as a refused connection, an interrupted call.
bool is_transient_socket_error(const std::error_code& error);

// One datagram on a connected socket, bounded in time: a transient error counts as sent (the datagram is lost),
// another error is Io, a send still pending after `limit` is Timeout.
template <typename Socket>
asio::awaitable<WirelessResult<void>> send_within(Socket& socket, crypto::ByteView datagram,
                                                  std::chrono::steady_clock::duration limit,
                                                  const Clock& clock = system_clock()) {
  auto sent = co_await with_time_limit(socket.async_send(asio::buffer(datagram.data(), datagram.size()),
                                                         asio::experimental::as_tuple(asio::use_awaitable)),
                                       limit, clock);
  if (!sent)
    co_return wireless_fail(WirelessErrorKind::Timeout);
  const auto& [error, size] = *sent;
  if (error && !is_transient_socket_error(error))
    co_return std::unexpected(WirelessError::io(error));
  co_return WirelessResult<void>{};
}

// The link's send: at most 200 ms on `clock`.
inline asio::awaitable<WirelessResult<void>> send_with_timeout(UdpSocket& socket, crypto::ByteView datagram,
                                                               const Clock& clock = system_clock()) {
  return send_within(socket, datagram, wireless_send_limit, clock);
}

// The length of the next datagram of at most 1200 bytes, or nothing once `deadline` on `clock` is reached (also when
// it already has). Larger datagrams and transient errors are skipped; another error is Io. Every wait of the link's
// handshake, pairing and session loops for a datagram goes through here.
asio::awaitable<WirelessResult<std::optional<std::size_t>>>
recv_until(UdpSocket& socket, ReceiveBuffer buffer, Instant deadline, const Clock& clock = system_clock());

} // namespace tessaline::wireless
