#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/dispatch.hpp>
#include <asio/error.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>

namespace tessaline::channels::detail {

// One parked operation. `complete` posts the operation's handler to the handler's own executor, so
// a waker on another thread never runs foreign code inline while it holds a channel's mutex. A handler that
// declares `completes_in_place` is instead dispatched when its wait succeeded: it runs at once when the waker
// already runs on its executor, so such a waiter is only completed with success once the mutex is released.
// Completed at most once.
struct Waiter {
  virtual ~Waiter() = default;
  virtual void complete(std::error_code error) = 0;
  bool done = false; // guarded by the owning channel's mutex
};

// Parked operations of one kind (receivers, senders waiting for room, ...). Every call happens
// under the owning channel's mutex.
class ParkedWaiters {
public:
  void push(std::shared_ptr<Waiter> waiter) { waiters_.push_back(std::move(waiter)); }

  bool empty() const { return waiters_.empty(); }

  // Takes the longest-waiting operation out, marked done, for the caller to complete once the channel's mutex
  // is released; none when nobody waits.
  std::shared_ptr<Waiter> claim_one() {
    while (!waiters_.empty()) {
      auto waiter = std::move(waiters_.front());
      waiters_.pop_front();
      if (waiter->done)
        continue;
      waiter->done = true;
      return waiter;
    }
    return nullptr;
  }

  // Wakes the longest-waiting operation; it re-checks the channel itself once it runs.
  void wake_one() {
    if (auto waiter = claim_one())
      waiter->complete(std::error_code{});
  }

  void wake_all() {
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : waiters) {
      if (waiter->done)
        continue;
      waiter->done = true;
      waiter->complete(std::error_code{});
    }
  }

  // Wakes every waiter in two steps: claimed under the channel's mutex, completed after it is released. For the
  // ends of a channel that go away: on a runtime that is already shut down a completion destroys its handler
  // inline, and with it perhaps the coroutine holding the channel's other end, which takes the same mutex.
  std::deque<std::shared_ptr<Waiter>> claim_all() {
    auto waiters = std::move(waiters_);
    waiters_.clear();
    std::erase_if(waiters, [](const std::shared_ptr<Waiter>& waiter) { return waiter->done; });
    for (auto& waiter : waiters)
      waiter->done = true;
    return waiters;
  }
  static void complete_claimed(std::deque<std::shared_ptr<Waiter>>& claimed) {
    for (auto& waiter : claimed)
      waiter->complete(std::error_code{});
    claimed.clear();
  }

  // Used by cancellation: the waiter leaves the queue and completes with operation_aborted.
  void cancel(const std::shared_ptr<Waiter>& waiter) {
    if (waiter->done)
      return;
    waiter->done = true;
    std::erase(waiters_, waiter);
    waiter->complete(asio::error::operation_aborted);
  }

private:
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

// The handler lives in the waiter itself, so parking a wait takes one allocation, not one for the waiter and
// another for a type-erased completion.
template <typename Handler> class HandlerWaiter final : public Waiter {
public:
  HandlerWaiter(Handler handler, const asio::any_io_executor& fallback)
      : handler_(std::move(handler)), executor_(tracked_executor(handler_, fallback)) {}

  void complete(std::error_code error) override {
    auto run = [handler = std::move(handler_), error]() mutable {
      asio::get_associated_cancellation_slot(handler).clear();
      std::move(handler)(error);
    };
    // Only a wait that succeeded runs in place: it is completed after the channel's mutex was released. A
    // cancellation completes its wait from inside the cancellation handler, which the completion destroys.
    if constexpr (requires { Handler::completes_in_place; }) {
      if (!error) {
        asio::dispatch(executor_, std::move(run));
        return;
      }
    }
    asio::post(executor_, std::move(run));
  }

private:
  using TrackedExecutor =
      decltype(asio::prefer(std::declval<asio::any_io_executor>(), asio::execution::outstanding_work.tracked));

  static TrackedExecutor tracked_executor(const Handler& handler, const asio::any_io_executor& fallback) {
    // A handler without an executor of its own (a parallel group's, say) completes on the waiting
    // task's executor, never on the system pool where it would race the task.
    asio::any_io_executor own = fallback ? asio::get_associated_executor(handler, fallback)
                                         : asio::any_io_executor(asio::get_associated_executor(handler));
    // The parked handler keeps its executor busy, as every pending Asio operation does.
    return asio::prefer(own, asio::execution::outstanding_work.tracked);
  }

  Handler handler_;
  TrackedExecutor executor_;
};

template <typename Core> class CancelWaiter {
public:
  CancelWaiter(std::weak_ptr<Core> core, ParkedWaiters Core::*queue, std::shared_ptr<Waiter> waiter)
      : core_(std::move(core)), queue_(queue), waiter_(std::move(waiter)) {}

  void operator()(asio::cancellation_type type) {
    if ((type & (asio::cancellation_type::terminal | asio::cancellation_type::partial |
                 asio::cancellation_type::total)) == asio::cancellation_type::none)
      return;
    auto core = core_.lock();
    if (!core)
      return;
    std::lock_guard lock(core->mutex);
    (core.get()->*queue_).cancel(waiter_);
  }

private:
  std::weak_ptr<Core> core_;
  ParkedWaiters Core::*queue_;
  std::shared_ptr<Waiter> waiter_;
};

// Completes at once when `ready()` holds (checked under the channel's mutex), otherwise parks on
// `queue` until a waker or a cancellation completes it. The caller re-checks the channel after
// waking: a wake-up is a hint, never a hand-over, so no value is ever lost with a cancelled wait.
template <typename Core, typename Ready, typename Token>
auto async_park(std::shared_ptr<Core> core, ParkedWaiters Core::*queue, Ready ready, Token&& token,
                asio::any_io_executor fallback = {}) {
  return asio::async_initiate<Token, void(std::error_code)>(
      [](auto handler, std::shared_ptr<Core> core, ParkedWaiters Core::*queue, Ready ready,
         asio::any_io_executor fallback) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        std::shared_ptr<Waiter> waiter =
            std::make_shared<HandlerWaiter<decltype(handler)>>(std::move(handler), fallback);
        {
          std::lock_guard lock(core->mutex);
          if (!ready()) {
            if (slot.is_connected())
              slot.template emplace<CancelWaiter<Core>>(core, queue, waiter);
            (core.get()->*queue).push(std::move(waiter));
            return;
          }
          waiter->done = true;
        }
        waiter->complete(std::error_code{});
      },
      token, std::move(core), queue, std::move(ready), std::move(fallback));
}

} // namespace tessaline::channels::detail
