#include "transport/ble/discovery_round.hpp"

#include "support/coroutine_frames.hpp"

#include <algorithm>
#include <cctype>

#include <asio/this_coro.hpp>
#include <spdlog/spdlog.h>

#include "support/channels/notify.hpp"
#include "support/channels/queue.hpp"
#include "support/channels/select.hpp"
#include "transport/ble/windows_operation.hpp"
#include "transport/ble/worker_events.hpp"

namespace tessaline::ble {

namespace {

constexpr std::string_view resolving_identity = "resolving the iPad Bluetooth identity";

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

std::string status_text(const platform::RadioResult<platform::WatcherStatus>& status) {
  return status ? std::string(watcher_status_name(*status)) : std::string("None");
}

void stop_scan(platform::AdvertisementWatcher& watcher) {
  auto status = watcher.status();
  if (status && *status == platform::WatcherStatus::started)
    (void)watcher.stop();
}

// True when the retire signal changed to a deadline or lost its sender.
bool retire_requested(RetireSignal& retire) {
  auto changed = retire.poll();
  return changed && (!*changed || retire.borrow());
}

bool has_ended(RetireSignal& retire) { return retire_requested(retire) || retire.borrow(); }

// Everything one round holds, so each step of its loop is a small function.
class Round {
public:
  Round(WorkerContext& context, const WorkerServices& services, DiscoveryMemory& memory)
      : context_(context), services_(services), memory_(memory) {}

  asio::awaitable<TransportResult<std::optional<ChosenCandidate>>> run() {
    auto [sender, sightings] = channels::unbounded<AdvertisementSighting>();
    channels::Notify stopped;
    const std::shared_ptr<const WorkerTime> time = context_.time;
    // Both run on radio threads and only post into the round's channels.
    platform::WatcherHandlers handlers{[sender = std::move(sender), time](platform::AdvertisementSighting raw) {
                                         if (auto sighting = parse_advertisement(raw, time->now()))
                                           sender.try_send(std::move(*sighting));
                                       },
                                       [stopped](platform::RadioError error) mutable {
                                         stopped.notify_one();
                                         spdlog::debug("[bluetooth] watcher stopped: status=None, error={}",
                                                       error.code == 0 ? std::string("None") : error.text);
                                       }};
    auto created = context_.radio->create_watcher(std::move(handlers));
    if (!created)
      co_return windows_failure(created.error());
    std::unique_ptr<platform::AdvertisementWatcher> watcher = std::move(*created);
    if (auto begun = watcher->start(); !begun) {
      stop_scan(*watcher);
      co_return windows_failure(begun.error());
    }
    spdlog::info("[bluetooth] active scan requested, status={}", status_text(watcher->status()));

    auto ended = co_await loop(sightings, stopped);
    stop_scan(*watcher);
    co_return ended;
  }

private:
  using Outcome = TransportResult<std::optional<ChosenCandidate>>;

  asio::awaitable<Outcome> loop(channels::Receiver<AdvertisementSighting>& sightings, channels::Notify& stopped) {
    const auto executor = co_await asio::this_coro::executor;
    RetireSignal retire = context_.retire;
    if (retire.borrow_and_update())
      co_return std::optional<ChosenCandidate>{};
    channels::WatchReceiver<DeviceSelection> selection = context_.selection;
    next_tick_ = context_.time->now() + discovery_tick;
    Alarm tick = context_.time->alarm_at(executor, next_tick_);
    // Each pass looks at the five sources from a different first one, so a busy source starves none.
    for (std::size_t first = 0;; first = (first + 1) % 5) {
      std::optional<Outcome> outcome;
      bool handled = false;
      for (std::size_t step = 0; step < 5 && !handled; ++step) {
        switch ((first + step) % 5) {
        case 0:
          if (retire_requested(retire)) {
            outcome.emplace(std::optional<ChosenCandidate>{});
            handled = true;
          }
          break;
        case 1:
          if (auto arrived = sightings.poll()) {
            handled = true;
            if (!*arrived)
              outcome.emplace(transport::transport_error(std::string(sighting_channel_closed_text)));
            else
              co_await take_sighting(std::move(**arrived));
          }
          break;
        case 2:
          if (stopped.poll()) {
            handled = true;
            outcome.emplace(transport::transport_error(std::string(watcher_stopped_text)));
          }
          break;
        case 3:
          // A new selection is looked at on the next tick.
          if (auto changed = selection.poll()) {
            handled = true;
            if (!*changed)
              outcome.emplace(transport::transport_error(std::string(selector_closed_text)));
          }
          break;
        case 4:
          if (tick.poll()) {
            handled = true;
            auto chosen = co_await on_tick(selection);
            if (!chosen || *chosen)
              outcome.emplace(std::move(chosen));
            else
              tick = context_.time->alarm_at(executor, next_tick_);
          }
          break;
        }
      }
      if (outcome) {
        // A failure that comes while the worker retires is only the retirement showing.
        if (!*outcome && has_ended(retire))
          co_return std::optional<ChosenCandidate>{};
        co_return std::move(*outcome);
      }
      if (!handled)
        co_await channels::wait_until_any_ready(retire, sightings, stopped, selection, tick);
    }
  }

  asio::awaitable<void> take_sighting(AdvertisementSighting sighting) {
    auto reported = table_.merge_sighting(sighting);
    if (!reported)
      co_return;
    if (!first_reported_at_)
      first_reported_at_ = sighting.seen_at;
    const DeviceTable::Key key{reported->address, reported->address_type};
    if (reported->stable_id || table_.known_identity(key))
      co_return;
    co_await resolve_identity(key);
  }

  // Opens the device just long enough to read its system identifier; without one it keeps its address key.
  asio::awaitable<void> resolve_identity(const DeviceTable::Key& key) {
    auto device = co_await run_windows_call(context_.radio->device_from_address(key.first, key.second),
                                            std::string(resolving_identity), context_.retire, *context_.time);
    std::optional<std::string> stable_id;
    if (device) {
      auto identity = stable_identity(**device);
      (void)(*device)->close();
      if (identity)
        stable_id = std::move(*identity);
      else
        spdlog::debug("[bluetooth] stable device identity unavailable during discovery: {}",
                      identity.error().message());
    } else {
      spdlog::debug("[bluetooth] stable device identity unavailable during discovery: {}", device.error().message());
    }
    table_.remember_identity(key, std::move(stable_id), context_.time->now());
  }

  asio::awaitable<Outcome> on_tick(channels::WatchReceiver<DeviceSelection>& selection) {
    const SteadyTime now = context_.time->now();
    do
      next_tick_ += discovery_tick;
    while (next_tick_ <= now);
    table_.drop_stale(now);
    const std::vector<DiscoveredDevice> devices = table_.listed();
    if (!next_list_at_ || now >= *next_list_at_) {
      next_list_at_ = now + device_list_period;
      if (auto published = co_await publish(devices); !published)
        co_return std::unexpected(published.error());
    }
    const DeviceSelection chosen_by_user = selection.borrow_and_update();
    const bool settled = first_reported_at_ && now - *first_reported_at_ >= choice_settle_time;
    co_return choose_device(ChoiceInputs{devices, chosen_by_user, settled, memory_.skipped_keys}, *services_.trust,
                            memory_.counters);
  }

  asio::awaitable<TransportResult<void>> publish(const std::vector<DiscoveredDevice>& devices) {
    auto peers = services_.trust->peers();
    if (!peers)
      co_return std::unexpected(transport::TransportError{transport::TransportError::Trust{peers.error().message}});
    transport::TransportEvent::DeviceList list;
    for (const DiscoveredDevice& device : devices) {
      const bool trusted = std::any_of(peers->begin(), peers->end(), [&](const protocol::StoredPeer& peer) {
        return peer.endpoint && matches_key(device, *peer.endpoint);
      });
      list.devices.push_back({device_key(device), device.name, trusted, device.last_rssi});
    }
    transport::TransportEvent event{std::move(list)};
    co_return co_await deliver_event(context_.sink, std::move(event), context_.retire);
  }

  WorkerContext& context_;
  const WorkerServices& services_;
  DiscoveryMemory& memory_;
  DeviceTable table_;
  std::optional<SteadyTime> first_reported_at_;
  std::optional<SteadyTime> next_list_at_;
  SteadyTime next_tick_{};
};

} // namespace

TransportResult<std::string> stable_identity(const platform::BluetoothLeDevice& device) {
  auto id = device.device_id();
  if (!id)
    return windows_failure(id.error());
  std::string_view text = *id;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  std::string key = "ble-id:";
  std::transform(text.begin(), text.end(), std::back_inserter(key),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return key;
}

asio::awaitable<TransportResult<std::optional<ChosenCandidate>>>
run_discovery_round(WorkerContext& context, const WorkerServices& services, DiscoveryMemory& memory) {
  Round round(context, services, memory);
  co_return co_await round.run();
}

} // namespace tessaline::ble
