#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <asio/this_coro.hpp>

#include "support/mutex.hpp"
#include "tests/transport/ble/mailbox.hpp"
#include "transport/ble/gatt_session.hpp"
#include "transport/ble/wait_or_wake.hpp"

namespace tessaline::ble::testing {

// A GATT session that does what the test says: each run is reported to the test, lasts `lasts` of the worker's
// time (unless the worker retires first) and then returns `outcome`.
class StandInSession final : public GattSession {
public:
  struct Plan {
    std::chrono::steady_clock::duration lasts{0};
    TransportResult<void> outcome;
  };

  explicit StandInSession(std::function<Plan()> plan) : plan_(std::move(plan)) {}

  asio::awaitable<TransportResult<void>> run(GattSessionRequest request, WorkerContext& context) override {
    requests.put(request);
    const Plan plan = plan_();
    if (plan.lasts > std::chrono::steady_clock::duration::zero()) {
      channels::Notify never;
      if (co_await wait_or_wake(plan.lasts, never, context.retire, *context.time) == WaitEnd::stopped)
        co_return transport::transport_error(std::string(transport_stopped_text));
    }
    co_return plan.outcome;
  }

  Mailbox<GattSessionRequest> requests;

private:
  std::function<Plan()> plan_;
};

inline std::shared_ptr<StandInSession> failing_session(std::string text) {
  return std::make_shared<StandInSession>([text] {
    return StandInSession::Plan{{}, transport::transport_error(text)};
  });
}

} // namespace tessaline::ble::testing
