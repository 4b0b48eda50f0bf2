#include "transport/ble/worker_time.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "support/clock.hpp"

namespace tessaline::ble {

namespace detail {
void ring(AlarmCore& core) {
  std::lock_guard hold(core.mutex);
  core.rung = true;
  core.waiters.wake_all();
}
} // namespace detail

namespace {

class SteadyWorkerTime final : public WorkerTime {
public:
  SteadyTime now() const override { return system_clock().steady_now(); }

  Alarm alarm_at(asio::any_io_executor executor, SteadyTime deadline) const override {
    auto core = std::make_shared<detail::AlarmCore>();
    if (deadline <= now()) {
      detail::ring(*core);
      return Alarm(std::move(core), nullptr);
    }
    // Destroying the timer with the alarm cancels its wait, which then rings nothing.
    auto timer = std::make_shared<asio::steady_timer>(executor, deadline);
    timer->async_wait([weak = std::weak_ptr<detail::AlarmCore>(core)](std::error_code error) {
      if (error)
        return;
      if (auto alive = weak.lock())
        detail::ring(*alive);
    });
    return Alarm(std::move(core), std::move(timer));
  }
};

} // namespace

std::shared_ptr<const WorkerTime> steady_worker_time() {
  static const auto time = std::make_shared<const SteadyWorkerTime>();
  return time;
}

asio::awaitable<void> sleep_until(const WorkerTime& time, SteadyTime deadline) {
  Alarm alarm = time.alarm_at(co_await asio::this_coro::executor, deadline);
  co_await alarm.wait();
}

} // namespace tessaline::ble
