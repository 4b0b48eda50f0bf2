#include "app/core/coordinator_state.hpp"

#include "support/coroutine_frames.hpp"

#include <array>

#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include "app/core/display_mapping.hpp"
#include "app/core/display_profile_steps.hpp"
#include "app/core/paired_ipads.hpp"
#include "app/core/pen_settings_from_config.hpp"
#include "app/core/wifi_schedule.hpp"
#include "injector/display_enumeration.hpp"

namespace tessaline::core {

Coordinator::Coordinator(CoordinatorInputs inputs, CoordinatorServices services, const asio::any_io_executor& executor)
    : inputs_(std::move(inputs)), services_(std::move(services)), executor_(executor), clock_(*services_.clock),
      random_(*services_.random), loop_(executor, clock_), status_(*inputs_.status, *services_.status_snapshot) {
  std::uint32_t seed = 0;
  std::array<std::uint8_t, 4> bytes{};
  if (random_.fill(bytes))
    seed = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8U |
           static_cast<std::uint32_t>(bytes[2]) << 16U | static_cast<std::uint32_t>(bytes[3]) << 24U;
  loop_.rotation.seed(seed == 0 ? 1 : seed);
}

Coordinator::~Coordinator() = default;

asio::awaitable<Result<void>> Coordinator::start_up() {
  config_ = inputs_.config;
  auto [events_tx, events_rx] = channels::bounded<CoordinatorEvent>(transport::event_channel_capacity);
  loop_.events_tx.emplace(std::move(events_tx));
  loop_.events_rx.emplace(std::move(events_rx));

  if (auto started = co_await start_links(); !started)
    co_return started;
  start_input();
  record_start(*inputs_.status, config_, clock_);

  // Paired iPads and the first snapshot.
  auto peers = trust_peer_directory(*links_.trust.store);
  if (auto published = publish_paired_ipads(*peers, links_.wifi.get(), known_devices_, *inputs_.status); !published)
    spdlog::warn("[trust] failed to publish paired iPads: {}", published.error().message);
  if (auto record = records::lock_status(*inputs_.status)) {
    records::update_reconnect_target(**record, config_.preferred_device_id);
    publish_wifi_availability(*links_.wifi, **record);
  }
  status_.create();

  if (inputs_.barrier) {
    if (auto committed = co_await await_commitment(); !committed)
      co_return committed;
  }

  spdlog::info("listening for iPad over USB, Wi-Fi and Bluetooth…");
  co_return Result<void>{};
}

// Trust, then Wi-Fi, Bluetooth, the cable transport with its event channel and the keyboard clutch; then the first
// Bluetooth session and the cable. A failure stops what already runs.
asio::awaitable<Result<void>> Coordinator::start_links() {
  auto trust = services_.open_trust_store();
  if (!trust)
    co_return std::unexpected(trust.error());
  links_.trust = std::move(*trust);

  links_.wifi = services_.make_wifi_manager(config_, links_.trust, *loop_.events_tx, executor_);
  if (!links_.wifi)
    co_return fail("the Wi-Fi manager could not be made");
  auto bluetooth = services_.make_bluetooth_transport(links_.trust);
  if (!bluetooth)
    co_return fail("the Bluetooth transport could not be made");
  links_.bluetooth.emplace(TransportSlot{std::move(bluetooth), *loop_.events_tx, std::nullopt, 0, false, false,
                                         records::TransportKind::Bluetooth, &clock_});

  // The Wi-Fi manager knows both environments; only the coordinator knows whether production trust is kept.
  auto identities = links_.wifi->wireless_identities();
  for (auto& identity : identities)
    if (!identity.lab && !links_.trust.persistent)
      identity.persistent = false;
  auto usb = services_.make_usb_transport(services_.multiplexer_address, identities);
  if (!usb)
    co_return std::unexpected(usb.error());
  links_.usb = std::move(*usb);
  open_cable_events();

  if (auto started = services_.clutch->start(); !started) {
    co_await stop_everything(false);
    co_return started;
  }
  clutch_started_ = true;
  // Enabled only once a session runs on a desktop that takes input.
  if (auto configured = services_.clutch->configure(config_.draw_clutch_key, false); !configured) {
    co_await stop_everything(false);
    co_return configured;
  }
  loop_.clutch_rx = services_.clutch->messages();

  if (auto started = co_await run_transport_session(*links_.bluetooth); !started)
    spdlog::warn("[bluetooth] failed to start discovery: {}", started.error().message());
  if (auto started = co_await links_.usb->start(); !started) {
    co_await stop_everything(false);
    co_return std::unexpected(started.error().to_error());
  }
  co_return Result<void>{};
}

// Input state, displays and mapping, settings, shortcuts and the loop's timers.
void Coordinator::start_input() {
  input_ = input_state_for(config_);
  injector_ = std::make_unique<injector::Injector>(std::move(services_.injector), clock_, services_.injector_log);
  mapping_.displays = injector::list_displays(*services_.display_source);
  mapping_.bounds = display_bounds(mapping_.displays);
  refresh_display_profiles(*services_.config_files, config_, mapping_.displays);
  config::select_display_mapping(config_, mapping_.displays, std::nullopt);
  mapping_.pen_settings = pen_settings_from_config(config_);
  mapping_.shortcuts = load_shortcut_state(config_, *services_.shortcut_source);
  const auto now = clock_.steady_now();
  loop_.fast_tick.period = services_.timings.fast_tick;
  loop_.fast_tick.due = now + services_.timings.fast_tick;
  loop_.slow_tick.period = services_.timings.slow_tick;
  loop_.slow_tick.due = now;
  loop_.display_tick.period = services_.timings.display_tick;
  loop_.display_tick.due = now + services_.timings.display_tick;
  loop_.readiness_tick.due = now; // the desktop is looked at once before any input
  auto choice = build_mapping(config_, mapping_.displays);
  log_mapping_choice(choice);
  mapping_.mapping = choice.mapping;
}

asio::awaitable<Result<void>> Coordinator::await_commitment() {
  auto barrier = std::move(*inputs_.barrier);
  inputs_.barrier.reset();
  (void)barrier.startup_finished.try_send(Signal{});
  Timer limit(executor_, clock_);
  limit.expires_after(services_.timings.commitment_wait);
  bool committed = false;
  for (;;) {
    if (auto outcome = barrier.commitment.poll()) {
      committed = outcome->has_value();
      break;
    }
    auto [order, wait_error, timer_error] =
        co_await asio::experimental::make_parallel_group(
            barrier.commitment.async_wait_ready(asio::experimental::deferred, executor_),
            limit.async_wait(asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)wait_error;
    (void)timer_error;
    if (order[0] == 1) {
      if (auto outcome = barrier.commitment.poll())
        committed = outcome->has_value();
      break;
    }
  }
  if (committed)
    co_return Result<void>{};
  co_await stop_everything(false);
  co_return fail("update startup was not committed; input stayed suspended");
}

void Coordinator::open_cable_events() {
  close_cable_events();
  auto channel = transport::make_event_channel();
  links_.usb->set_event_sink(channel.sink);
  links_.usb_events.emplace(std::move(channel.receiver));
}

void Coordinator::close_cable_events() {
  // The wait goes first: a channel made later may sit at the same address, which the loop's kept wait would take
  // for this one.
  loop_.waits.drop(cable_wait_slot);
  links_.usb_events.reset();
}

// The cable's events go first: its channel closes, so a session waiting for room in it ends, and nothing the
// stopping session sent is handled after the stop.
asio::awaitable<void> Coordinator::stop_usb() {
  close_cable_events();
  if (links_.usb && !links_.usb_stopped) {
    co_await links_.usb->stop();
    links_.usb_stopped = true;
  }
}

asio::awaitable<Result<void>> Coordinator::start_usb() {
  if (!links_.usb || !links_.usb_stopped)
    co_return Result<void>{};
  open_cable_events();
  links_.usb_stopped = false;
  if (auto started = co_await links_.usb->start(); !started) {
    // Left stopped, so a later request may try again.
    co_await stop_usb();
    co_return std::unexpected(started.error().to_error());
  }
  co_return Result<void>{};
}

asio::awaitable<void> Coordinator::stop_everything(bool release_input) {
  // Held input is let go while the desktop still has the pen and the button, before any transport stops.
  if (release_input && injector_)
    release_held_input(true);
  if (clutch_started_) {
    services_.clutch->stop();
    clutch_started_ = false;
    loop_.clutch_rx = nullptr;
  }
  co_await stop_usb();
  if (links_.bluetooth)
    co_await stop_transport_session(*links_.bluetooth);
  if (links_.wifi) {
    // Nothing reads the link events from here on. Closing their channel ends a Wi-Fi relay that waits for room in
    // it, so the Wi-Fi shutdown, which waits for its session's tasks, cannot be held up by a full channel.
    loop_.events_rx.reset();
    co_await links_.wifi->shutdown();
  }
  status_.remove();
}

} // namespace tessaline::core

namespace tessaline::core {

asio::awaitable<Result<void>> run_coordinator(CoordinatorInputs inputs, CoordinatorServices services) {
  if (auto complete = check_coordinator_services(services); !complete)
    co_return complete;
  auto executor = co_await asio::this_coro::executor;
  Coordinator coordinator(std::move(inputs), std::move(services), executor);
  co_return co_await coordinator.run();
}

} // namespace tessaline::core
