#include "transport/usb/usbmux_client.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "support/time_limit.hpp"
#include "transport/usb/usb_listing_memo.hpp"
#include "transport/usb/usbmux_packet.hpp"

namespace tessaline::usb {
namespace {

constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

struct Exchange {
  asio::ip::tcp::socket socket;
  UsbMuxRawPacket reply; // parsed by the caller, which may already know these bytes
};

// Connect, send one request, read one reply. The reply's tag is not compared with the request's. The body
// is encoded by the caller; a failed encoding is reported once the connection stands, as the exchange
// goes step by step.
asio::awaitable<UsbResult<Exchange>> exchange(asio::ip::tcp::endpoint service, Result<std::string> body,
                                              UsbMuxLimits limits, const Clock& clock) {
  asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
  auto connected = co_await with_time_limit(socket.async_connect(service, use_tuple), limits.connect, clock);
  if (!connected)
    co_return usb_failure(UsbErrorKind::UsbMux, "Apple Mobile Device Service timed out");
  if (auto [error] = *connected; error) {
    co_return usb_failure(UsbErrorKind::UsbMux, fmt::format("Apple Mobile Device Service unavailable at {}: {}",
                                                            format_service_address(service), error.message()));
  }

  if (!body)
    co_return usb_failure(UsbErrorKind::UsbMux, body.error().message);

  const auto packet = encode_usbmux_packet(usbmux_request_tag, *body);
  auto [write_error, written] = co_await asio::async_write(socket, asio::buffer(packet), use_tuple);
  if (write_error)
    co_return std::unexpected(io_error(write_error));

  auto reply = co_await with_time_limit(read_usbmux_raw_packet(socket), limits.reply, clock);
  if (!reply)
    co_return usb_failure(UsbErrorKind::UsbMux, "Apple Mobile Device Service response timed out");
  if (!*reply)
    co_return std::unexpected(reply->error());
  co_return Exchange{std::move(socket), std::move(**reply)};
}

} // namespace

std::string format_service_address(const asio::ip::tcp::endpoint& address) {
  if (address.address().is_v6())
    return fmt::format("[{}]:{}", address.address().to_string(), address.port());
  return fmt::format("{}:{}", address.address().to_string(), address.port());
}

asio::awaitable<UsbResult<std::vector<UsbDeviceEntry>>> list_usb_devices(asio::ip::tcp::endpoint service,
                                                                         UsbMuxLimits limits, const Clock& clock) {
  auto done = co_await exchange(service, encode_list_devices_request(), limits, clock);
  if (!done)
    co_return std::unexpected(done.error());
  // One memo per thread: the cable lifecycle lists from one input thread, and a memo shared by none needs no lock.
  thread_local DeviceListingMemo memo;
  if (const auto* known = memo.find(done->reply.body))
    co_return *known;
  auto packet = parse_usbmux_packet(done->reply);
  if (!packet)
    co_return std::unexpected(packet.error());
  auto devices = decode_list_devices_response(packet->body);
  if (!devices)
    co_return usb_failure(UsbErrorKind::UsbMux, "invalid device list");
  auto entries = usb_device_entries(*devices);
  memo.remember(done->reply.body, entries);
  co_return entries;
}

asio::awaitable<UsbResult<asio::ip::tcp::socket>>
connect_usb_tunnel(asio::ip::tcp::endpoint service, std::uint32_t device_id, UsbMuxLimits limits, const Clock& clock) {
  auto done = co_await exchange(service, encode_connect_request(device_id), limits, clock);
  if (!done)
    co_return std::unexpected(done.error());
  auto packet = parse_usbmux_packet(done->reply);
  if (!packet)
    co_return std::unexpected(packet.error());
  auto number = decode_result_response(packet->body);
  if (!number)
    co_return usb_failure(UsbErrorKind::UsbMux, "invalid connect result: " + number.error().message);
  if (*number != 0)
    co_return usbmux_connect_rejected(*number);

  std::error_code error;
  done->socket.set_option(asio::ip::tcp::no_delay(true), error);
  if (error)
    co_return std::unexpected(io_error(error));
  co_return std::move(done->socket);
}

} // namespace tessaline::usb
