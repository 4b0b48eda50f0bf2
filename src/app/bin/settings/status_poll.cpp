/*
 * Blocks the calling thread between polls by racing a wake token against a timer on an io_context
 * of its own.
 */
#include "app/bin/settings/status_poll.hpp"

#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>

#include "support/timer.hpp"

namespace tessaline::settings_app {

bool wait_for_next_poll(channels::Receiver<PollWake>& wake, const Clock& clock) {
  using namespace asio::experimental::awaitable_operators;
  asio::io_context io;
  bool open = true;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        Timer period(co_await asio::this_coro::executor, clock);
        period.expires_after(status_poll_period);
        auto outcome = co_await (wake.recv() || period.async_wait(asio::use_awaitable));
        // Index 0 means the receive finished first, and an empty result there means the channel is
        // closed. A token or an elapsed period leaves open true.
        if (outcome.index() == 0 && !std::get<0>(outcome))
          open = false;
      },
      asio::detached);
  io.run();
  return open;
}

} // namespace tessaline::settings_app
