#include "transport/usb/usbmux_client.hpp"

#include "support/coroutine_frames.hpp"

#include <memory>
#include <span>

#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "transport/usb/usb_listing_memo.hpp"
#include "transport/usb/usbmux_packet.hpp"
#include "transport/usb/usbmux_step_limits.hpp"

namespace tessaline::usb {
namespace {

constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

struct Exchange {
  asio::ip::tcp::socket socket;
  UsbMuxRawPacket reply; // parsed by the caller, which may already know these bytes
};

using TimePoint = Timer::TimePoint;

bool would_block(const std::error_code& error) {
  return error == asio::error::would_block || error == asio::error::try_again;
}

// The request goes straight into the socket: a few hundred bytes fit a new connection's send buffer, so the
// write is done without a trip through the executor; only a full buffer waits for room, and that wait has no
// limit of its own (only a limit on the whole exchange bounds it).
asio::awaitable<std::error_code> send_request(asio::ip::tcp::socket& socket, std::span<const std::uint8_t> bytes,
                                              StepLimits& step) {
  bool waited = false;
  while (!bytes.empty()) {
    std::error_code error;
    const std::size_t sent = socket.write_some(asio::buffer(bytes.data(), bytes.size()), error);
    if (would_block(error)) {
      if (!waited)
        step.start_step(TimePoint::max(), {});
      waited = true;
      auto [wait_error] = co_await socket.async_wait(asio::socket_base::wait_write, use_tuple);
      if (wait_error)
        co_return wait_error;
      continue;
    }
    if (error)
      co_return error;
    bytes = bytes.subspan(sent);
  }
  co_return std::error_code{};
}

// Connect, send one request, read one reply. The reply's tag is not compared with the request's. The body
// is encoded by the caller; a failed encoding is reported once the connection stands, as the exchange
// goes step by step. `reply_alone`: nothing but the reply comes before the connection closes, so the reply
// may be read in reads as large as the socket holds (a listing's reply that came whole is one read); a tunnel's
// bytes follow its reply, so that one is read to its last byte and no further.
asio::awaitable<UsbResult<Exchange>> exchange(asio::ip::tcp::endpoint service, Result<std::string> body,
                                              UsbMuxLimits limits, const Clock& clock, bool reply_alone,
                                              std::optional<UsbMuxWholeLimit> whole = std::nullopt) {
  asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
  StepLimits step(socket, clock, whole);
  step.start_step(clock.steady_now() + limits.connect, "Apple Mobile Device Service timed out");
  // Non-blocking from the start: the connect sets it anyway, and the writes and reads below rely on it.
  std::error_code connect_error;
  socket.open(service.protocol(), connect_error);
  if (!connect_error)
    socket.non_blocking(true, connect_error);
  if (!connect_error) {
    auto [error] = co_await socket.async_connect(service, use_tuple);
    connect_error = error;
  }
  if (auto passed = step.passed())
    co_return *passed;
  if (connect_error) {
    co_return usb_failure(UsbErrorKind::UsbMux, fmt::format("Apple Mobile Device Service unavailable at {}: {}",
                                                            format_service_address(service), connect_error.message()));
  }

  if (!body)
    co_return usb_failure(UsbErrorKind::UsbMux, body.error().message);

  const auto packet = encode_usbmux_packet(usbmux_request_tag, *body);
  const auto write_error = co_await send_request(socket, packet, step);
  if (auto passed = step.passed())
    co_return *passed;
  if (write_error)
    co_return std::unexpected(io_error(write_error));

  step.start_step(clock.steady_now() + limits.reply, "Apple Mobile Device Service response timed out");
  const auto read_reply = reply_alone ? &read_usbmux_reply_whole : &read_usbmux_raw_packet;
  auto reply = co_await read_reply(socket);
  if (auto passed = step.passed())
    co_return *passed;
  if (!reply)
    co_return std::unexpected(reply.error());
  co_return Exchange{std::move(socket), std::move(*reply)};
}

} // namespace

std::string format_service_address(const asio::ip::tcp::endpoint& address) {
  if (address.address().is_v6())
    return fmt::format("[{}]:{}", address.address().to_string(), address.port());
  return fmt::format("{}:{}", address.address().to_string(), address.port());
}

asio::awaitable<UsbResult<std::vector<UsbDeviceEntry>>> list_usb_devices(asio::ip::tcp::endpoint service,
                                                                         UsbMuxLimits limits, const Clock& clock,
                                                                         std::optional<UsbMuxWholeLimit> whole) {
  auto done = co_await exchange(service, encode_list_devices_request(), limits, clock, true, whole);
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
  auto done = co_await exchange(service, encode_connect_request(device_id), limits, clock, false);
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
  // Handed over as any new socket is: its owner chooses how it reads (blocking, or non-blocking as the session's
  // reader sets it).
  if (!error)
    done->socket.non_blocking(false, error);
  if (error)
    co_return std::unexpected(io_error(error));
  co_return std::move(done->socket);
}

} // namespace tessaline::usb
