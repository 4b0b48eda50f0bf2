/*
 * Opens and prepares the link's UDP sockets and receives datagrams from them up to a deadline.
 * `create_udp_socket` sets the options and binds, and `register_udp_socket` switches a socket to
 * non-blocking mode. `recv_until` does the waiting and uses `is_transient_socket_error` to tell a
 * lost datagram from a broken socket. Failures come back as Io errors, and the two set-up
 * functions close the socket before they return one.
 */
#include "wireless/udp_socket.hpp"

#include <asio/error.hpp>

#include "platform/udp_socket_options.hpp"

namespace tessaline::wireless {

WirelessResult<UdpSocket> create_udp_socket(const asio::any_io_executor& executor,
                                            const asio::ip::udp::endpoint& bind_address) {
  UdpSocket socket(executor);
  const bool v6 = bind_address.address().is_v6();
  std::error_code error;
  socket.open(v6 ? asio::ip::udp::v6() : asio::ip::udp::v4(), error);
  if (error)
    return std::unexpected(WirelessError::io(error));

  const auto native = static_cast<platform::NativeSocket>(socket.native_handle());
  // Without this, Windows can report the ICMP port-unreachable caused by an earlier send as a
  // connection reset on a later receive.
  if (auto disabled = platform::disable_udp_connection_reset(native); !disabled) {
    socket.close(error);
    return std::unexpected(WirelessError::io(disabled.error()));
  }
  // A network that refuses the traffic class still carries the datagrams; only their priority is lost.
  (void)platform::set_traffic_class(native, v6 ? platform::IpFamily::V6 : platform::IpFamily::V4,
                                    wireless_traffic_class);

  // The buffer sizes and the bind share `error`: each step runs only if those before it succeeded,
  // so the first failure is the one returned.
  socket.set_option(asio::socket_base::receive_buffer_size(wireless_socket_buffer_size), error);
  if (!error)
    socket.set_option(asio::socket_base::send_buffer_size(wireless_socket_buffer_size), error);
  if (!error)
    socket.bind(bind_address, error);
  if (error) {
    // The close gets its own code, so that `error` still holds the reason to return.
    std::error_code ignored;
    socket.close(ignored);
    return std::unexpected(WirelessError::io(error));
  }
  return socket;
}

WirelessResult<void> register_udp_socket(UdpSocket& socket) {
  std::error_code error;
  socket.native_non_blocking(true, error);
  if (error) {
    std::error_code ignored;
    socket.close(ignored);
    return std::unexpected(WirelessError::io(error));
  }
  return {};
}

bool is_transient_socket_error(const std::error_code& error) {
  // The asio names cover the Winsock codes (10040, 10052, 10054) as well as their errno twins; the conditions catch
  // the same kinds from any other category.
  return error == asio::error::message_size || error == asio::error::network_reset ||
         error == asio::error::connection_reset || error == asio::error::connection_refused ||
         error == asio::error::interrupted || error == std::errc::connection_refused ||
         error == std::errc::connection_reset || error == std::errc::interrupted;
}

asio::awaitable<WirelessResult<std::optional<std::size_t>>> recv_until(UdpSocket& socket, ReceiveBuffer buffer,
                                                                       Instant deadline, const Clock& clock) {
  for (;;) {
    // Checked on every turn, so that a stream of skipped datagrams cannot carry the wait past the
    // deadline.
    if (clock.steady_now() >= deadline)
      co_return std::optional<std::size_t>{};
    auto received = co_await until_deadline(socket.async_receive(asio::buffer(buffer.data(), buffer.size()),
                                                                 asio::experimental::as_tuple(asio::use_awaitable)),
                                            deadline, clock);
    if (!received)
      continue; // the check above decides, so a deadline is never taken for reached before the clock shows it
    const auto& [error, size] = *received;
    if (error) {
      if (is_transient_socket_error(error))
        continue;
      co_return std::unexpected(WirelessError::io(error));
    }
    // With the buffer of 1201 bytes, a datagram of 1200 passes and anything longer is skipped.
    if (size >= buffer.size())
      continue;
    co_return std::optional<std::size_t>{size};
  }
}

} // namespace tessaline::wireless
