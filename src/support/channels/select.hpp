#pragma once

#include <cstddef>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>
#include <variant>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace tessaline::channels {

// A source for select: `poll()` takes what is ready now (std::optional of the outcome) and
// `async_wait_ready(token)` completes when polling may succeed. Receivers of every channel here
// qualify.
template <typename S>
concept Selectable = requires(S& source) {
  { source.poll().has_value() } -> std::convertible_to<bool>;
};

template <typename S> using SelectOutcome = typename decltype(std::declval<S&>().poll())::value_type;

// Completes once polling one of the sources may succeed; takes nothing from any of them. For callers
// that poll in an order of their own after each wake-up.
template <typename... Sources> asio::awaitable<void> wait_until_any_ready(Sources&... sources) {
  // A parallel group's handlers carry no executor: the waits complete on this task's.
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  co_await asio::experimental::make_parallel_group(sources.async_wait_ready(asio::experimental::deferred, executor)...)
      .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
}

// Waits on several sources at once and yields the first outcome, its index in the variant naming
// the source. The poll order starts one source further on each call, so a busy source cannot
// starve the others. Nothing is taken from a source that does not win, so no value is lost.
class Selector {
public:
  template <Selectable... Sources>
  asio::awaitable<std::variant<SelectOutcome<Sources>...>> select(Sources&... sources) {
    static_assert(sizeof...(Sources) > 0);
    using Outcome = std::variant<SelectOutcome<Sources>...>;
    std::tuple<Sources&...> all(sources...);
    const std::size_t start = next_start_;
    next_start_ = (next_start_ + 1) % sizeof...(Sources);
    for (;;) {
      if (auto outcome = poll_all<Outcome>(all, start, std::index_sequence_for<Sources...>{}))
        co_return std::move(*outcome);
      co_await wait_any(all, std::index_sequence_for<Sources...>{});
      auto state = co_await asio::this_coro::cancellation_state;
      if (state.cancelled() != asio::cancellation_type::none)
        throw asio::system_error(asio::error::operation_aborted);
    }
  }

private:
  template <typename Outcome, typename Tuple, std::size_t... I>
  static std::optional<Outcome> poll_all(Tuple& all, std::size_t start, std::index_sequence<I...>) {
    constexpr std::size_t count = sizeof...(I);
    std::optional<Outcome> outcome;
    for (std::size_t step = 0; step < count && !outcome; ++step) {
      const std::size_t which = (start + step) % count;
      (void)((which == I ? (poll_one<I, Outcome>(std::get<I>(all), outcome), true) : false) || ...);
    }
    return outcome;
  }

  template <std::size_t I, typename Outcome, typename Source>
  static void poll_one(Source& source, std::optional<Outcome>& outcome) {
    if (auto ready = source.poll())
      outcome.emplace(std::in_place_index<I>, std::move(*ready));
  }

  template <typename Tuple, std::size_t... I>
  static asio::awaitable<void> wait_any(Tuple& all, std::index_sequence<I...>) {
    co_await wait_until_any_ready(std::get<I>(all)...);
  }

  std::size_t next_start_ = 0;
};

} // namespace tessaline::channels
