#include "transport/ble/worker_loop.hpp"

#include "support/coroutine_frames.hpp"

#include <algorithm>
#include <limits>

#include <spdlog/spdlog.h>

#include "support/channels/notify.hpp"
#include "transport/ble/discovery_round.hpp"
#include "transport/ble/retry_log.hpp"
#include "transport/ble/wait_or_wake.hpp"
#include "transport/ble/worker_events.hpp"

namespace tessaline::ble {

namespace {

using transport::LinkState;
using transport::TransportError;

std::uint32_t saturating_increment(std::uint32_t count) {
  return count == std::numeric_limits<std::uint32_t>::max() ? count : count + 1;
}

struct Status {
  LinkState state = LinkState::Ready;
  std::string text;
  link::ErrorKind error_kind = link::ErrorKind::retryable;
};

GattSessionRequest session_request(const ChosenCandidate& chosen, bool manual_worker) {
  return GattSessionRequest{
      chosen.device.address, chosen.device.address_type,      chosen.device.name, chosen.key, chosen.peer_id,
      chosen.directed_wake,  manual_worker || chosen.selected};
}

} // namespace

std::chrono::seconds retry_delay(std::uint32_t earlier_failures) {
  return std::chrono::seconds(1U << std::min<std::uint32_t>(earlier_failures, 3));
}

asio::awaitable<void> run_bluetooth_worker(WorkerContext context, WorkerServices services) {
  const RetireSignal& retire = context.retire;
  Status last{context.manual ? LinkState::Idle : LinkState::Ready, ""};
  (void)co_await send_status(context.sink, last.state, last.text, retire, last.error_kind);
  std::uint32_t discovery_failures = 0;
  std::uint32_t session_failures = 0;
  RetryLogMemory log_memory;
  DiscoveryMemory discovery;
  channels::Notify no_wake;
  while (!retire.borrow()) {
    auto round = co_await run_discovery_round(context, services, discovery);
    if (!round) {
      const std::string text = round.error().message();
      const auto kind = transport::error_kind_of(round.error());
      const auto delay = retry_delay(discovery_failures);
      discovery_failures = saturating_increment(discovery_failures);
      log_retry("discovery", text, static_cast<std::uint64_t>(delay.count()), log_memory);
      if (!context.manual) {
        last = Status{LinkState::Problem, text, kind};
        (void)co_await send_status(context.sink, LinkState::Problem, text, retire, kind);
      }
      if (co_await wait_or_wake(delay, no_wake, retire, *context.time) == WaitEnd::stopped)
        break;
      (void)co_await send_status(context.sink, last.state, last.text, retire, last.error_kind);
      continue;
    }
    if (!*round)
      continue; // the worker retires
    const ChosenCandidate chosen = std::move(**round);
    // The choice is used up: the next round chooses by itself unless the user picks again.
    context.clear_selection();
    const GattSessionRequest request = session_request(chosen, context.manual);
    spdlog::info("[bluetooth] opening fresh GATT session, manual={}, directed wake={}", request.manual,
                 chosen.directed_wake ? std::to_string(*chosen.directed_wake) : std::string("None"));
    (void)co_await send_status(context.sink, LinkState::Connecting, "", retire);
    const SteadyTime started_at = context.time->now();
    auto session = co_await services.session->run(request, context);

    std::chrono::steady_clock::duration delay{0};
    const auto* error = session ? nullptr : &session.error();
    // A session that ended as a cancelled pairing is no failure of the link: no back-off follows it.
    if (error != nullptr && std::holds_alternative<TransportError::BluetoothPairingCancelled>(error->variant))
      error = nullptr;
    if (error == nullptr) {
      session_failures = 0;
      log_memory.forget();
    } else {
      const auto kind = transport::error_kind_of(*error);
      // The same iPad would refuse again: it is no longer chosen by itself, only when the user picks it.
      if (kind == link::ErrorKind::not_retryable)
        discovery.skipped_keys.insert(chosen.key);
      if (context.time->now() - started_at >= long_session) {
        session_failures = 0;
        log_memory.forget();
      }
      const auto seconds = retry_delay(session_failures);
      delay = seconds;
      session_failures = saturating_increment(session_failures);
      const std::string text = error->message();
      log_retry("session", text, static_cast<std::uint64_t>(seconds.count()), log_memory);
      last = Status{LinkState::Problem, text, kind};
      (void)co_await send_status(context.sink, LinkState::Problem, text, retire, kind);
    }
    if (co_await wait_or_wake(delay, no_wake, retire, *context.time) == WaitEnd::stopped)
      break;
    last = Status{LinkState::Ready, ""};
    (void)co_await send_status(context.sink, LinkState::Ready, "", retire);
  }
  // Retiring: the last events are offered without waiting, so a coordinator that no longer reads cannot hold the
  // worker past its deadline.
  context.sink->sender().try_send(transport::TransportEvent{transport::TransportEvent::DeviceList{}});
  context.sink->sender().try_send(transport::TransportEvent{transport::TransportEvent::State{LinkState::Idle, ""}});
}

WorkerBody bluetooth_worker(WorkerServices services) {
  return [services = std::move(services)](WorkerContext context) -> asio::awaitable<void> {
    return run_bluetooth_worker(std::move(context), services);
  };
}

} // namespace tessaline::ble
