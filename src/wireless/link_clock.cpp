#include "wireless/link_clock.hpp"

// g++ 12 inlines Asio's frame allocator into these coroutines and then reports its own matching operator new and
// delete as mismatched (a known false positive of that compiler).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "support/clock.hpp"

namespace tessaline::wireless {
namespace {

class SteadyLinkClock final : public LinkClock {
public:
  Instant now() const override { return system_clock().steady_now(); }
  asio::awaitable<void> wait_until(Instant deadline) const override {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_at(deadline);
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
};

} // namespace

const LinkClock& steady_link_clock() {
  static const SteadyLinkClock clock;
  return clock;
}

asio::awaitable<WirelessResult<std::optional<std::size_t>>> receive_before(UdpSocket& socket, ReceiveBuffer buffer,
                                                                           Instant deadline, const LinkClock& clock) {
  using namespace asio::experimental::awaitable_operators;
  for (;;) {
    if (clock.now() >= deadline)
      co_return std::optional<std::size_t>{};
    auto outcome = co_await (socket.async_receive(asio::buffer(buffer.data(), buffer.size()),
                                                  asio::experimental::as_tuple(asio::use_awaitable)) ||
                             clock.wait_until(deadline));
    if (outcome.index() == 1)
      continue; // the loop's check decides, so a clock that woke early never ends the wait too soon
    const auto& [error, size] = std::get<0>(outcome);
    if (error) {
      if (is_transient_socket_error(error))
        continue;
      co_return std::unexpected(WirelessError::io(error));
    }
    if (size >= buffer.size())
      continue;
    co_return std::optional<std::size_t>{size};
  }
}

} // namespace tessaline::wireless
