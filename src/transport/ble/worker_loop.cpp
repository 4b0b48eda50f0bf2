#include "transport/ble/worker_loop.hpp"

#include <algorithm>
#include <limits>

#include <spdlog/spdlog.h>

#include "support/channels/notify.hpp"
#include "support/channels/queue.hpp"
#include "support/channels/select.hpp"
#include "transport/ble/retry_log.hpp"
#include "transport/ble/wait_or_wake.hpp"
#include "transport/ble/worker_events.hpp"

namespace tessaline::ble {

namespace {

constexpr std::string_view watcher_stopped_text =
    "Bluetooth discovery stopped unexpectedly; check that Bluetooth is enabled";

std::string_view watcher_status_name(platform::WatcherStatus status) {
  switch (status) {
  case platform::WatcherStatus::created:
    return "Created";
  case platform::WatcherStatus::started:
    return "Started";
  case platform::WatcherStatus::stopping:
    return "Stopping";
  case platform::WatcherStatus::stopped:
    return "Stopped";
  case platform::WatcherStatus::aborted:
    return "Aborted";
  }
  return "Unknown";
}

void stop_scan(platform::AdvertisementWatcher& watcher) {
  auto status = watcher.status();
  if (status && *status == platform::WatcherStatus::started)
    (void)watcher.stop();
}

} // namespace

std::chrono::seconds retry_delay(std::uint32_t earlier_failures) {
  return std::chrono::seconds(1U << std::min<std::uint32_t>(earlier_failures, 3));
}

asio::awaitable<TransportResult<void>> run_discovery_round(WorkerContext& context) {
  auto [sighting_sender, sightings] = channels::unbounded<platform::AdvertisementSighting>();
  channels::Notify stopped;
  platform::WatcherHandlers handlers{
      [sender = sighting_sender](platform::AdvertisementSighting sighting) { sender.try_send(std::move(sighting)); },
      [stopped](platform::RadioError) mutable { stopped.notify_one(); }};
  auto created = context.radio->create_watcher(std::move(handlers));
  if (!created)
    co_return windows_failure(created.error());
  std::unique_ptr<platform::AdvertisementWatcher> watcher = std::move(*created);
  if (auto begun = watcher->start(); !begun) {
    stop_scan(*watcher);
    co_return windows_failure(begun.error());
  }
  auto status = watcher->status();
  spdlog::info("[bluetooth] active scan requested, status={}",
               status ? watcher_status_name(*status) : std::string_view("unknown"));

  StopSignal retire = context.retire;
  TransportResult<void> ending;
  for (;;) {
    if (auto changed = retire.poll(); changed && (!*changed || retire.borrow()))
      break;
    if (stopped.poll()) {
      ending = transport::transport_error(std::string(watcher_stopped_text));
      break;
    }
    // Sightings are read so none piles up; choosing among them is the device table's work.
    while (sightings.try_recv()) {
    }
    co_await channels::wait_until_any_ready(retire, stopped, sightings);
  }
  stop_scan(*watcher);
  co_return ending;
}

asio::awaitable<void> run_bluetooth_worker(WorkerContext context) {
  const StopSignal& retire = context.retire;
  const transport::LinkState first_status = context.manual ? transport::LinkState::Idle : transport::LinkState::Ready;
  transport::LinkState last_status = first_status;
  std::string last_text;
  (void)co_await send_status(context.sink, first_status, "", retire);
  std::uint32_t failures = 0;
  RetryLogMemory memory;
  channels::Notify no_wake;
  while (!retire.borrow()) {
    auto round = co_await run_discovery_round(context);
    if (round)
      continue; // the worker retires
    const std::string text = round.error().message();
    const auto delay = retry_delay(failures);
    failures = failures == std::numeric_limits<std::uint32_t>::max() ? failures : failures + 1;
    log_retry("discovery", text, static_cast<std::uint64_t>(delay.count()), memory);
    if (!context.manual) {
      last_status = transport::LinkState::Problem;
      last_text = text;
      (void)co_await send_status(context.sink, transport::LinkState::Problem, text, retire);
    }
    const WaitEnd waited = co_await wait_or_wake(delay, no_wake, retire, *context.time);
    if (waited == WaitEnd::stopped)
      break;
    (void)co_await send_status(context.sink, last_status, last_text, retire);
  }
  // Retiring: the last status is offered without waiting, so a coordinator that no longer reads
  // cannot hold the worker past its deadline.
  context.sink->sender().try_send(
      transport::TransportEvent{transport::TransportEvent::State{transport::LinkState::Idle, ""}});
}

} // namespace tessaline::ble
