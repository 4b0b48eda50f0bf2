#include "transport/usb/usbmux_client.hpp"

#include <memory>

#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "support/timer.hpp"
#include "transport/usb/usb_listing_memo.hpp"
#include "transport/usb/usbmux_packet.hpp"

namespace tessaline::usb {
namespace {

constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

struct Exchange {
  asio::ip::tcp::socket socket;
  UsbMuxRawPacket reply; // parsed by the caller, which may already know these bytes
};

using TimePoint = Timer::TimePoint;

// The exchange's time limits as one timer beside the socket: when the limit of the running step passes, the
// timer cancels what waits on the socket and the step reports the limit. One timer re-armed per step costs
// less than a race of the step against a timer of its own, which an exchange every 200 ms pays for at idle.
class StepLimits {
public:
  StepLimits(asio::ip::tcp::socket& socket, const Clock& clock, std::optional<UsbMuxWholeLimit> whole)
      : timer_(socket.get_executor(), clock, WaitKind::time_limit), state_(std::make_shared<State>(&socket)) {
    if (whole) {
      whole_at_ = clock.steady_now() + whole->limit;
      whole_message_ = whole->message;
    }
  }
  ~StepLimits() {
    state_->socket = nullptr; // a wait that completes later finds nothing to cancel
    timer_.cancel();
  }
  StepLimits(const StepLimits&) = delete;
  StepLimits& operator=(const StepLimits&) = delete;

  // The next step runs until `step_at` (max(): no limit of its own) or the whole exchange's limit, whichever
  // comes first. `message` is what the step's own limit fails with.
  void start_step(TimePoint step_at, std::string_view message) {
    const bool whole_first = whole_at_ && *whole_at_ <= step_at;
    const TimePoint at = whole_first ? *whole_at_ : step_at;
    message_ = whole_first ? whole_message_ : message;
    if (timer_.expiry() == at && parked_)
      return;
    timer_.expires_at(at); // a wait still parked ends aborted and is ignored
    parked_ = at != TimePoint::max();
    if (!parked_)
      return;
    timer_.async_wait([state = state_, generation = ++state_->generation](std::error_code error) {
      if (error || state->generation != generation || state->socket == nullptr)
        return;
      state->passed = true;
      std::error_code ignored;
      state->socket->cancel(ignored);
    });
  }

  // The failure of a step whose limit passed; nothing while none has.
  std::optional<std::unexpected<UsbError>> passed() const {
    if (!state_->passed)
      return std::nullopt;
    return usb_failure(UsbErrorKind::UsbMux, std::string(message_));
  }

private:
  struct State {
    explicit State(asio::ip::tcp::socket* s) : socket(s) {}
    asio::ip::tcp::socket* socket;
    std::uint64_t generation = 0;
    bool passed = false;
  };

  Timer timer_;
  std::shared_ptr<State> state_;
  std::optional<TimePoint> whole_at_;
  std::string_view whole_message_;
  std::string_view message_;
  bool parked_ = false;
};

// Connect, send one request, read one reply. The reply's tag is not compared with the request's. The body
// is encoded by the caller; a failed encoding is reported once the connection stands, as the exchange
// goes step by step.
asio::awaitable<UsbResult<Exchange>> exchange(asio::ip::tcp::endpoint service, Result<std::string> body,
                                              UsbMuxLimits limits, const Clock& clock,
                                              std::optional<UsbMuxWholeLimit> whole = std::nullopt) {
  asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
  StepLimits step(socket, clock, whole);
  step.start_step(clock.steady_now() + limits.connect, "Apple Mobile Device Service timed out");
  auto [connect_error] = co_await socket.async_connect(service, use_tuple);
  if (auto passed = step.passed())
    co_return *passed;
  if (connect_error) {
    co_return usb_failure(UsbErrorKind::UsbMux, fmt::format("Apple Mobile Device Service unavailable at {}: {}",
                                                            format_service_address(service), connect_error.message()));
  }

  if (!body)
    co_return usb_failure(UsbErrorKind::UsbMux, body.error().message);

  // Sending has no limit of its own; only a limit on the whole exchange bounds it.
  step.start_step(TimePoint::max(), {});
  const auto packet = encode_usbmux_packet(usbmux_request_tag, *body);
  auto [write_error, written] = co_await asio::async_write(socket, asio::buffer(packet), use_tuple);
  if (auto passed = step.passed())
    co_return *passed;
  if (write_error)
    co_return std::unexpected(io_error(write_error));

  step.start_step(clock.steady_now() + limits.reply, "Apple Mobile Device Service response timed out");
  auto reply = co_await read_usbmux_raw_packet(socket);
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
  auto done = co_await exchange(service, encode_list_devices_request(), limits, clock, whole);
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
