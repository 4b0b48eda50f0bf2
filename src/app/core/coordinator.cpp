/*
 * Runs the receiver as one coroutine: start_up builds the trust store, links, injector, mapping
 * and timers in a fixed order, then run serves seven sources one item at a time until a shutdown
 * command. Events of the cable, Wi-Fi and Bluetooth come through one bounded queue into
 * handle_event, which turns pen and finger events into injector commands with the help of input_,
 * mapping_ and config_. current_transport_ names the link that counts, and a switch during held
 * input is parked until housekeeping offers it again. The handlers take turns in this coroutine,
 * so they share those members without a lock; the status record is reached through lock_status. On
 * shutdown, held input is released before the links stop.
 */
#include "app/core/coordinator.hpp"

// g++ 12 inlines Asio's frame allocator into these large coroutines and then reports its own matching
// operator new and delete as mismatched (a known false positive of that compiler).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <algorithm>
#include <limits>

#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include "app/config/config_store.hpp"
#include "app/core/active_area_overlay.hpp"
#include "app/core/connection_status.hpp"
#include "app/core/coordinator_loop.hpp"
#include "app/core/coordinator_stand_ins.hpp"
#include "app/core/display_change.hpp"
#include "app/core/display_mapping.hpp"
#include "app/core/display_profile_steps.hpp"
#include "app/core/paired_ipads.hpp"
#include "app/core/pen_settings_from_config.hpp"
#include "app/trust/file_trust_store.hpp"
#include "injector/display_enumeration.hpp"
#include "platform/computer_name.hpp"
#include "transport/usb/memory_trust_store.hpp"

namespace tessaline::core {
namespace {

using std::chrono::steady_clock;

// Must agree with the cases 0 to 6 in take_source and with the waits in wait_for_any_source. With
// a smaller value the rotation would not reach the highest cases, though their waits would still
// wake the loop.
constexpr std::size_t source_count = 7;

// A channel receiver as a loop source. Once its channel reports closed it is disabled: it is never polled again
// and its wait never completes, so the other sources go on.
template <typename Rx> class ChannelSource {
public:
  // The open flag is a reference to the caller's, because these objects are built afresh for each
  // poll or wait and the closed state has to outlast them. A null receiver stands for a source
  // that does not exist.
  ChannelSource(Rx* receiver, bool& open, asio::steady_timer& never) : rx_(receiver), open_(open), never_(never) {}

  // The outcome has two layers: an empty outer one means nothing is waiting, an inner one without
  // a value means the channel is closed. Both come back as empty, so a caller that gets something
  // may dereference it twice to reach the message.
  auto poll() -> decltype(std::declval<Rx&>().poll()) {
    if (!rx_ || !open_)
      return {};
    auto outcome = rx_->poll();
    if (outcome && !*outcome) {
      open_ = false;
      return {};
    }
    return outcome;
  }

  // A parallel group's handlers carry no executor of their own: the channel completes them on `executor`, the
  // coordinator's, so a wake-up never races the group's cancellation on another thread.
  template <typename Token> auto async_wait_ready(Token&& token, asio::any_io_executor executor) {
    // The initiation captures this, and with a deferred token it runs only when the group is
    // launched. The source object must therefore stay alive until the awaited wait has ended.
    return asio::async_initiate<Token, void(std::error_code)>(
        [this](auto handler, asio::any_io_executor executor) {
          // The other branch still has to hand the handler to something, since a parallel group
          // finishes only after each of its operations has completed. The never_ timer expires at
          // the largest time point, so that wait ends through the group's cancellation.
          if (rx_ && open_)
            rx_->async_wait_ready(std::move(handler), std::move(executor));
          else
            never_.async_wait(std::move(handler));
        },
        token, std::move(executor));
  }

private:
  Rx* rx_;
  bool& open_;
  asio::steady_timer& never_;
};

// Adapts the trust store to the directory interface that publish_paired_ipads reads. It keeps a
// reference, so the store must outlive it; start_up builds one on the stack for a single call.
class TrustPeers final : public PeerDirectory {
public:
  explicit TrustPeers(protocol::TrustStore& trust) : trust_(trust) {}
  Result<std::vector<PairedPeer>> list_peers() override {
    // A store that cannot list its peers passes its error to the caller, so a failure is not
    // mistaken for an empty list.
    auto peers = TRY(trust_.peers());
    std::vector<PairedPeer> listed;
    listed.reserve(peers.size());
    for (const auto& peer : peers)
      listed.push_back(PairedPeer{peer.peer_id, peer.name, peer.endpoint});
    return listed;
  }

private:
  protocol::TrustStore& trust_;
};

// Cuts the clock down to whole seconds but still answers in milliseconds: 1700000123456 becomes
// 1700000123000. A clock at or before the epoch gives 0, which also keeps a negative value from
// wrapping in the unsigned conversion.
std::uint64_t start_time_unix_ms(const Clock& clock) {
  const std::int64_t millis = clock.unix_millis();
  if (millis <= 0)
    return 0;
  const auto seconds = static_cast<std::uint64_t>(millis / 1000);
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  return seconds > most / 1000 ? most : seconds * 1000;
}

std::string_view mode_name(config::PencilMapping mode) {
  return mode == config::PencilMapping::Absolute ? "Absolute" : "Relative";
}

std::string transport_error_text(const transport::TransportError& error) { return error.message(); }

} // namespace

// Answers true once per due time and moves the timer on in the same step, so the caller must do
// the work when it gets true. A timer without a due time is idle. With a zero period it fires once
// and goes idle again.
bool LoopTimer::take(steady_clock::time_point now) {
  if (!due || now < *due)
    return false;
  if (period.count() > 0) {
    // Counting from the old due time keeps the rhythm free of drift. With a period of 30, due at
    // 100 and looked at at 105, the next is 130; looked at at 200, 130 has passed already, so the
    // next is 230.
    auto next = *due + period;
    if (next <= now) // missed ticks are skipped, never caught up in a burst
      next = now + period;
    due = next;
  } else {
    due.reset();
  }
  return true;
}

// clock_ and random_ are chosen from services_, so services_ has to be initialised before them.
// Without a supplied service they fall back to the system's. The timers all run on the given
// executor.
Coordinator::Coordinator(CoordinatorInputs inputs, CoordinatorServices services, const asio::any_io_executor& executor)
    : inputs_(std::move(inputs)), services_(std::move(services)), executor_(executor),
      clock_(services_.clock ? *services_.clock : system_clock()),
      random_(services_.random ? *services_.random : crypto::system_random()), frame_sleep_(executor),
      tick_30ms_(executor), tick_500ms_(executor), tick_5s_(executor),
      never_(executor, asio::steady_timer::time_point::max()) {
  // The four bytes are joined lowest first: 01 02 03 04 gives 0x04030201. If the random source
  // fails, or yields four zero bytes, the seed is 1, so the rotation works without randomness,
  // only in a fixed order.
  std::uint32_t seed = 0;
  std::array<std::uint8_t, 4> bytes{};
  if (random_.fill(bytes))
    seed = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8U |
           static_cast<std::uint32_t>(bytes[2]) << 16U | static_cast<std::uint32_t>(bytes[3]) << 24U;
  rotation_.seed(seed == 0 ? 1 : seed);
}

Coordinator::~Coordinator() = default;

// The steps depend on each other, so their order matters: the links need the trust store and the
// event queue, and the mapping needs the displays. Once the cable's forwarder may be running, a
// failing step calls stop_everything before returning its error. It passes false, as no event has
// been handled yet and no input can be held.
asio::awaitable<Result<void>> Coordinator::start_up() {
  // 1. The working configuration and the two event channels.
  config_ = inputs_.config;
  // Wi-Fi, the Bluetooth slot and the cable's forwarder are all given this sender, so a single
  // receiver sees the events of every link. The coordinator keeps the sender too, because
  // housekeeping uses it to put a deferred event back in the queue.
  auto [events_tx, events_rx] = channels::bounded<CoordinatorEvent>(transport::event_channel_capacity);
  events_tx_.emplace(std::move(events_tx));
  events_rx_.emplace(std::move(events_rx));
  // The cable transport reports into a sink of its own; the forwarder spawned in step 5 carries
  // those events over to the shared queue and marks them as coming from USB.
  auto usb_channel = transport::make_event_channel();

  // 2. The trust store: the file's, or one for this run only.
  if (services_.trust_store_path) {
    auto opened = trust::open_trust_store_at(*services_.trust_store_path);
    if (!opened)
      co_return std::unexpected(opened.error());
    trust_ = std::move(*opened);
    persistent_trust_ = true;
  } else {
    spdlog::warn("[trust] persistent Bluetooth trust is unavailable; USB remains active and Bluetooth trust will "
                 "last only for this run: {}",
                 services_.trust_store_path.error().message);
    // Running without a store path is allowed, but persistent_trust_ then keeps its earlier value,
    // and the Wi-Fi manager is told so below. A path that is given but cannot be opened ends the
    // start-up instead.
    auto memory = usb::MemoryTrustStore::create(random_);
    if (!memory)
      co_return std::unexpected(memory.error());
    trust_ = std::move(*memory);
  }

  // 3. Wi-Fi, 4. Bluetooth.
  if (services_.make_wifi_manager)
    wifi_ = services_.make_wifi_manager(config_, trust_, persistent_trust_, *events_tx_);
  auto bluetooth = services_.make_bluetooth_transport ? services_.make_bluetooth_transport(trust_) : nullptr;
  // A factory that is absent or returns null leaves bluetooth_ empty, and later code tests for
  // that. The slot starts without a forwarder, which is also the state on_slow_tick takes as a
  // request to start a session.
  if (bluetooth)
    bluetooth_.emplace(
        TransportSlot{std::move(bluetooth), *events_tx_, std::nullopt, 0, false, false, TransportKind::Bluetooth});

  // 5. The cable transport with its forwarder.
  if (!services_.multiplexer_address)
    co_return std::unexpected(services_.multiplexer_address.error());
  if (services_.make_usb_transport) {
    auto made = services_.make_usb_transport(*services_.multiplexer_address, trust_);
    if (!made)
      co_return std::unexpected(made.error());
    usb_ = std::move(*made);
    // The sink is set here, well before step 8 starts the transport, so that the first cable
    // events already have somewhere to go.
    usb_->set_event_sink(usb_channel.sink);
    usb_channel.sink.reset();
    usb_forwarder_.emplace(
        spawn_forwarder(executor_, std::move(usb_channel.receiver), std::nullopt, TransportKind::Usb, *events_tx_));
  } else {
    spdlog::warn("[usb] no cable transport in this build; USB input is off");
  }

  // 6. The keyboard clutch.
  if (services_.clutch) {
    // clutch_started_ is set only after a successful start. stop_everything thus leaves a clutch
    // alone that failed to start, but does stop one that started and then refused its
    // configuration.
    if (auto started = services_.clutch->start(); !started) {
      co_await stop_everything(false);
      co_return started;
    }
    clutch_started_ = true;
    if (auto configured = services_.clutch->configure(config_.draw_clutch_key, config_.draw_clutch_enabled);
        !configured) {
      co_await stop_everything(false);
      co_return configured;
    }
    clutch_rx_.emplace(services_.clutch->take_messages());
  } else {
    // Without a clutch the source is marked closed from the outset, so its turn in the loop finds
    // nothing and its wait stays on the never_ timer.
    clutch_open_ = false;
  }

  // 7. The first Bluetooth session; 8. the cable transport.
  if (bluetooth_) {
    // A Bluetooth failure is only logged, since on_slow_tick tries again while the slot has no
    // forwarder. A cable transport that fails to start has no such retry and ends the start-up.
    auto started = co_await run_transport_session(*bluetooth_);
    if (!started)
      spdlog::warn("[bluetooth] failed to start discovery: {}", transport_error_text(started.error()));
  }
  if (usb_) {
    auto started = co_await usb_->start();
    if (!started) {
      co_await stop_everything(false);
      co_return std::unexpected(started.error().to_error());
    }
  }

  // 9. Input state, displays and mapping, settings, shortcuts, timers.
  input_ = input_state_for(config_);
  injector_ =
      std::make_unique<injector::Injector>(std::move(services_.injector), clock_,
                                           services_.injector_log ? services_.injector_log : spdlog::default_logger());
  // The display list comes first because the profiles, the selected mapping and the bounds are
  // worked out from it. Those calls may alter config_, so the pen settings, shortcuts and mapping
  // are derived from it only afterwards.
  if (services_.display_source)
    displays_ = injector::list_displays(*services_.display_source);
  bounds_ = display_bounds(displays_);
  if (services_.config_files)
    refresh_display_profiles(*services_.config_files, config_, displays_);
  config::select_display_mapping(config_, displays_, std::nullopt);
  pen_settings_ = pen_settings_from_config(config_);
  shortcut_source_ = file_shortcut_source(services_.shortcuts_path);
  shortcuts_ = load_shortcuts(config_, *shortcut_source_);
  shortcuts_.stamp = shortcut_source_->stamp().value_or(ShortcutSource::Stamp{});
  const auto now = steady_clock::now();
  tick_30ms_.period = services_.timings.fast_tick;
  tick_30ms_.due = now + services_.timings.fast_tick;
  tick_500ms_.period = services_.timings.slow_tick;
  // Due at once, so the configuration watch, the control inbox and the shortcut check run on the
  // loop's first passes; the other two ticks wait out a full period first.
  tick_500ms_.due = now;
  tick_5s_.period = services_.timings.display_tick;
  tick_5s_.due = now + services_.timings.display_tick;
  {
    auto choice = build_mapping(config_, displays_);
    log_mapping_choice(choice);
    mapping_ = choice.mapping;
  }

  // 10. The status record's start-up fields.
  if (auto status = lock_status(*inputs_.status)) {
    (*status)->first_run_settings = !config_.initial_setup_presented && !config_.pencil_test_completed;
    (*status)->started_at_unix_ms = start_time_unix_ms(clock_);
  }

  // 11. Paired iPads and the first snapshot.
  {
    TrustPeers peers(*trust_);
    if (auto published = publish_paired_ipads(peers, wifi_.get(), known_devices_, *inputs_.status); !published)
      spdlog::warn("[trust] failed to publish paired iPads: {}", published.error().message);
    // The record is copied under the lock and written to disk after the lock is released, so slow
    // file access does not hold up others that want the status. status_memory_ is set only after a
    // good write, so write_status repeats a failed one.
    StatusRecord copy;
    bool copied = false;
    if (auto status = lock_status(*inputs_.status)) {
      copy = **status;
      copied = true;
    }
    if (copied && services_.status_snapshot) {
      if (auto written = services_.status_snapshot->write(copy); !written)
        spdlog::warn("[status] failed to create settings snapshot: {}", written.error().message);
      else
        status_memory_ = copy;
    }
  }

  // 12. The update start-up barrier.
  if (inputs_.barrier) {
    // Comes last, so the signal that start-up is finished is sent only after all steps before it
    // succeeded, and no event drives input until the commitment has arrived.
    if (auto committed = co_await await_commitment(); !committed)
      co_return committed;
  }

  // 13.
  spdlog::info("listening for iPad over USB, Wi-Fi and Bluetooth…");
  started_ = steady_clock::now();
  co_return Result<void>{};
}

// Signals that start-up is done, then waits for a commitment up to the time limit. Only a
// delivered value counts as committed; a channel that closes or a limit that runs out stops
// everything and returns an error, which run passes on without entering its loop.
asio::awaitable<Result<void>> Coordinator::await_commitment() {
  auto barrier = std::move(*inputs_.barrier);
  inputs_.barrier.reset();
  (void)barrier.startup_finished.try_send(Signal{});
  // Set once outside the loop, so repeated wake-ups of the channel share one deadline and cannot
  // extend the wait.
  asio::steady_timer limit(executor_, services_.timings.commitment_wait);
  bool committed = false;
  for (;;) {
    // Polled before waiting, because the answer may already be there. An outcome without a value
    // is a closed channel and ends the wait at once as not committed.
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
    // order[0] is the position of the wait that finished first: 0 for the channel, 1 for the
    // timer. After the timer the channel is polled one last time, so a commitment that arrived
    // together with the deadline still counts.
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

// The cable's forwarder goes first so no event of a stopping session is still being handed on.
asio::awaitable<void> Coordinator::stop_usb() {
  if (usb_forwarder_) {
    // Taken out of the member before the wait for it to end, so the member is already empty while
    // join is pending. The join makes sure that the forwarder is done before the transport is
    // stopped.
    auto forwarder = std::move(*usb_forwarder_);
    usb_forwarder_.reset();
    forwarder.abort();
    co_await forwarder.join();
  }
  // The flag makes the stop happen once: a StopUsb command followed by Shutdown comes through here
  // twice, and the second pass skips the transport.
  if (usb_ && !usb_stopped_) {
    co_await usb_->stop();
    usb_stopped_ = true;
  }
}

// Usable at any stage of start-up, because each part is stopped only if it exists. Both wireless
// links are awaited, so when this returns their stop calls have finished. The snapshot file goes
// last.
asio::awaitable<void> Coordinator::stop_everything(bool release_input) {
  // Held input is let go while the desktop still has the pen and the button, before any transport stops.
  if (release_input && injector_) {
    // The commands release what input_ records as held; the separate call then lets go of the
    // mouse button at the injector itself.
    run(release_all_input(input_, bounds_));
    injector_->release_mouse_button();
  }
  if (clutch_started_ && services_.clutch) {
    services_.clutch->stop();
    clutch_started_ = false;
  }
  co_await stop_usb();
  if (bluetooth_)
    co_await stop_transport_session(*bluetooth_);
  if (wifi_)
    co_await wifi_->shutdown();
  if (services_.status_snapshot)
    services_.status_snapshot->remove();
}

// Does nothing for an empty list or before start_up has made the injector, so callers may pass on
// whatever a dispatch function returned.
void Coordinator::run(const injector::CommandList& commands) {
  if (injector_ && !commands.empty())
    injector_->execute_commands(commands);
}

// Called on every pass of the loop, so the file is written only if the record differs from the
// last one written. A failed write leaves status_memory_ unchanged, and the next pass tries again.
void Coordinator::write_status() {
  if (!services_.status_snapshot)
    return;
  StatusRecord copy;
  {
    // The inner block ends the lock before the comparison and the file access; only the copy is
    // made under it.
    auto status = lock_status(*inputs_.status);
    if (!status)
      return;
    copy = **status;
  }
  if (status_memory_ && *status_memory_ == copy)
    return;
  if (auto written = services_.status_snapshot->write(copy); !written) {
    spdlog::warn("[status] failed to update settings snapshot: {}", written.error().message);
    return;
  }
  status_memory_ = std::move(copy);
}

// Runs after start_up and then once after each handled item. It uses injector_ without a check,
// which holds because the loop starts only after start_up has succeeded.
void Coordinator::housekeeping() {
  if (deferred_event_ && !input_held(input_) && !injector_->is_release_pending()) {
    // The event goes back through the queue instead of straight to its handler. It thus takes its
    // place behind events already waiting and passes the stale-session test again. Its receive
    // time is set anew, so the time spent parked does not count as delay.
    auto event = std::move(*deferred_event_);
    deferred_event_.reset();
    event.received_at = steady_clock::now();
    // Offered without waiting; a full channel keeps it deferred, retried one frame later.
    auto copy = event;
    // A copy is offered because sending consumes its argument; the original is still there to be
    // parked again if the queue is full.
    if (events_tx_->try_send(std::move(copy)) != channels::TrySend::Sent) {
      deferred_event_ = std::move(event);
      // Without this due time an otherwise idle loop would sleep until some other source woke it
      // before trying again.
      frame_sleep_.due = steady_clock::now() + services_.timings.frame;
    }
  }
  // While the cable or Bluetooth is the current link, the Wi-Fi manager keeps the device list it
  // was last given.
  if (wifi_ && (!current_transport_ || *current_transport_ == TransportKind::Wifi))
    wifi_->set_known_devices(known_devices_, std::nullopt);
  write_status();
}

void Coordinator::take_pending_tray_request() {
  if (!pending_tray_request_)
    return;
  // The member is cleared before the request is acted on, so a selection that fails is logged once
  // and not repeated on the next tick.
  auto request = std::move(*pending_tray_request_);
  pending_tray_request_.reset();
  // The cable connects by itself; a wireless device from the menu becomes the Bluetooth selection.
  if (request.connect && request.device && !request.device->wired && bluetooth_) {
    if (auto selected = bluetooth_->transport->select_device(request.device->id); !selected)
      spdlog::warn("[bluetooth] failed to update device selection: {}", transport_error_text(selected.error()));
  }
}

// Sends the active area in config_ to the current link, so callers must store a new configuration
// before calling this. With no current link there is nobody to tell.
void Coordinator::publish_active_area() {
  if (!current_transport_)
    return;
  // A link this receiver does not have answers like one without an overlay session.
  static const auto absent = no_radio_bluetooth_transport();
  const auto& usb = usb_ ? *usb_ : *absent;
  const auto& bluetooth = bluetooth_ ? *bluetooth_->transport : *absent;
  // Kept in a local because the string_view passed below points into it.
  const auto computer_name = platform::computer_name_variable();
  publish_active_area_for(*current_transport_, usb, bluetooth, wifi_.get(), config_,
                          computer_name ? std::optional<std::string_view>(*computer_name) : std::nullopt);
}

// Entry point for events taken from the queue. A session restart raises the slot's generation
// while older events may still be queued: with the slot at 5, a Bluetooth event marked 4 is
// dropped. Events without a session number are let through.
void Coordinator::handle_event(CoordinatorEvent event) {
  // A Bluetooth event of an older session than the slot's is stale.
  if (event.origin == TransportKind::Bluetooth && event.session && bluetooth_ &&
      *event.session != bluetooth_->generation)
    return;
  if (const auto* wifi = std::get_if<WifiEvent>(&event.event)) {
    handle_transport_event(wifi->event, TransportKind::Wifi, event);
    return;
  }
  handle_transport_event(std::get<transport::TransportEvent>(event.event), event.origin, event);
}

// The order of the tests matters. Connections, link states and cable attachment are looked at for
// any link; the check further down then drops the remaining events of links other than the current
// one. The whole event is passed along only so that it can be deferred.
void Coordinator::handle_transport_event(const transport::TransportEvent& event, TransportKind origin,
                                         const CoordinatorEvent& whole) {
  using Event = transport::TransportEvent;
  if (const auto* connected = std::get_if<Event::Connected>(&event.variant)) {
    // Example: a stroke runs over USB when Bluetooth reports Connected. The event is parked, USB
    // stays current, and housekeeping offers it again once nothing is held. There is room for one
    // event, so a later connection replaces an earlier parked one.
    if (current_transport_ && *current_transport_ != origin && input_held(input_)) {
      // Switching links mid-stroke would cut the stroke; the switch waits until the input is let go.
      deferred_event_ = whole;
      return;
    }
    std::optional<TransportNoticeKind> notice;
    // A notice is made only for a change from one link to another; a first connection, or a
    // reconnection on the same link, gives none.
    if (current_transport_ && *current_transport_ != origin) {
      notice = transport_change_notice(*current_transport_, origin);
      run(release_all_input(input_, bounds_));
    }
    current_transport_ = origin;
    // set_pencil_mode looks for this entry to decide whether the mapping should be refitted to a
    // connected device.
    device_names_[origin] = connected->name;
    set_visible_transport_state(ConnectionState::connected(connected->name), origin, std::nullopt, *inputs_.status);
    if (notice) {
      if (auto status = lock_status(*inputs_.status)) {
        (*status)->transport_notice = notice;
        (*status)->transport_notice_at_unix_ms = start_time_unix_ms(clock_);
      }
    }
    publish_active_area();
    return;
  }
  if (const auto* state = std::get_if<Event::State>(&event.variant)) {
    // A link's own state shows only while no other link is connected.
    if (current_transport_ && *current_transport_ != origin)
      return;
    // States 3 and 6 replace what is shown even for the current link. Any other state shows as
    // discovering, but only with no link connected, so it cannot overwrite a shown connection.
    switch (state->state) {
    case 3:
      set_visible_transport_state(ConnectionState::handshaking(), origin, std::nullopt, *inputs_.status);
      break;
    case 6:
      set_visible_transport_state(ConnectionState::error(state->text), std::nullopt, origin, *inputs_.status);
      break;
    default:
      if (!current_transport_)
        set_visible_transport_state(ConnectionState::discovering(), std::nullopt, std::nullopt, *inputs_.status);
      break;
    }
    return;
  }
  if (const auto* attached = std::get_if<Event::UsbAttached>(&event.variant)) {
    DeviceEntry entry;
    entry.id = attached->attachment.attachment_id;
    entry.name = attached->attachment.name;
    entry.trusted = attached->attachment.trusted.has_value();
    entry.wired = true;
    // Removing wired entries first keeps at most one in the list, so a repeated attachment does
    // not pile up duplicates.
    std::erase_if(known_devices_, [](const DeviceEntry& known) { return known.wired; });
    known_devices_.push_back(std::move(entry));
    return;
  }
  if (std::holds_alternative<Event::UsbDisconnected>(event.variant)) {
    std::erase_if(known_devices_, [](const DeviceEntry& known) { return known.wired; });
    device_names_.erase(TransportKind::Usb);
    // A cable that was attached but not current is only taken off the lists; input and the shown
    // status belong to another link and stay as they are.
    if (current_transport_ == TransportKind::Usb) {
      // The stroke cannot go on without its link: let go of everything it held.
      run(release_all_input(input_, bounds_));
      injector_->release_mouse_button();
      // With no current link, the next Connected event of any link takes over at once, without
      // deferral and without a change notice.
      current_transport_.reset();
      reset_connection_status(*inputs_.status, ConnectionState::disconnected());
    }
    return;
  }
  if (current_transport_ && *current_transport_ != origin)
    return; // only the current link drives input
  if (const auto* pen = std::get_if<Event::Pen>(&event.variant)) {
    handle_pen(pen->event);
  } else if (const auto* device = std::get_if<Event::Device>(&event.variant)) {
    if (auto status = lock_status(*inputs_.status))
      (*status)->device_info = device->info;
  } else if (const auto* surface = std::get_if<Event::Surface>(&event.variant)) {
    // A size with a zero or negative side is ignored and the last good surface stays in use.
    if (surface->width > 0 && surface->height > 0)
      input_.surface = IpadSurface{static_cast<double>(surface->width), static_cast<double>(surface->height)};
  } else if (const auto* latency = std::get_if<Event::Latency>(&event.variant)) {
    // Round trips are only logged; NaN, infinite and negative values are dropped.
    if (std::isfinite(latency->round_trip_millis) && latency->round_trip_millis >= 0)
      spdlog::debug("[{}] round trip {:.1f} ms", transport_display_name(origin), latency->round_trip_millis);
  }
}

// Sends one event down one of two paths: finger events go to dispatch_finger with options built
// from config_, all others to dispatch_pen with the pen settings and mapping. Both update input_
// and return commands that run executes. The cursor position is read afresh for each event.
void Coordinator::handle_pen(const protocol::PenEvent& event) {
  const auto cursor = injector_->read_cursor();
  if (protocol::is_finger_event(event)) {
    FingerOptions options;
    options.tap_enabled = config_.finger_tap_enabled;
    // The extra question to the configuration is asked only for an event that is a tap, and only
    // when the configuration file is watched. In the other cases the value equals tap_enabled, so
    // plain finger movement does not pay for the lookup.
    options.tap_still_enabled = config_.finger_tap_enabled && injector::is_finger_tap(finger_event_for(input_, event))
                                    ? (services_.watch_config_file ? config::finger_tap_still_enabled(config_) : true)
                                    : config_.finger_tap_enabled;
    options.scroll_enabled = config_.finger_scroll_enabled;
    options.natural_scrolling = config_.finger_natural_scrolling;
    options.clutch_key_held = services_.clutch && services_.clutch->is_held();
    options.pointer_speed = config_.finger_relative_pointer_speed;
    run(dispatch_finger(input_, event, bounds_, cursor, options));
    return;
  }
  // Without a foreground service no gesture is resolved, and dispatch_pen gets an empty one.
  std::optional<GestureAction> gesture;
  if (services_.foreground)
    gesture = resolve_gesture(shortcuts_, event.event_type, *services_.foreground);
  run(dispatch_pen(input_, pen_settings_, mapping_, event, bounds_, cursor, config_.pencil_relative_pointer_speed,
                   gesture));
}

// Writes the mode to the status even if it is already in force, then returns early. For a real
// change it clears pointer and finger state under the old mode before anything is switched.
void Coordinator::set_pencil_mode(config::PencilMapping mode) {
  if (auto status = lock_status(*inputs_.status))
    (*status)->pencil_mapping = mode;
  if (mode == config_.pencil_mapping)
    return;
  clear_relative_pointer(input_);
  run(release_finger_input(input_, bounds_));
  // Changes go into a copy, so that config_ still holds the old values for the active-area
  // comparison below.
  auto copy = config_;
  const bool refit = current_transport_ && device_names_.contains(*current_transport_);
  if (set_pencil_mapping(copy, mode, displays_, refit)) {
    auto choice = build_mapping(copy, displays_);
    log_mapping_choice(choice);
    mapping_ = choice.mapping;
    if (services_.config_files)
      save_matched_region(*services_.config_files, matched_region(copy, displays_), displays_);
  }
  // Has to come before config_ is replaced, or both sides would describe the same area. Publishing
  // in turn comes after the replacement, since publish_active_area reads config_.
  const bool area_changed = describe_active_area(copy, true) != describe_active_area(config_, true);
  // The relative state exists only in Relative mode, and it is created empty so that nothing of an
  // earlier use carries over.
  if (mode == config::PencilMapping::Relative)
    input_.relative.emplace();
  else
    input_.relative.reset();
  config_ = std::move(copy);
  if (area_changed)
    publish_active_area();
  spdlog::info("[tray] switched Pencil mode → {}", mode_name(mode));
}

// Shared by the immediate display message and the regular check; announced only selects the log
// line. config_ is the old state and next the copy to be adjusted, so apply_display_change can
// compare the two.
void Coordinator::apply_new_displays(std::vector<injector::DisplayEntry> list, bool announced) {
  auto next = config_;
  auto change = apply_display_change(config_, next, displays_, bounds_, std::move(list), input_);
  // The releases run before the new mapping is stored, so what was held ends before any further
  // event is placed with the new mapping.
  run(change.release);
  mapping_ = change.mapping;
  config_ = std::move(next);
  if (change.displays_changed) {
    clear_relative_pointer(input_);
    if (services_.config_files)
      save_matched_region(*services_.config_files, matched_region(config_, displays_), displays_);
  }
  if (announced)
    spdlog::info("[display] immediate display/DPI change applied; input mapping rebuilt");
  else if (change.displays_changed)
    spdlog::info("[display] topology changed; input mapping rebuilt");
  if (change.mapping_settings_changed || change.profile_changed)
    publish_active_area();
}

// Does not compare the lists first, unlike on_display_tick, so the mapping is rebuilt on every
// such message, even if the list looks the same.
void Coordinator::display_changed_now() {
  auto list = services_.display_source ? injector::list_displays(*services_.display_source)
                                       : std::vector<injector::DisplayEntry>{};
  apply_new_displays(std::move(list), true);
}

// Puts a configuration from the file watch into force without a restart. It goes through the same
// routine as a display change, with the displays unchanged, so releases and mapping are handled
// alike.
void Coordinator::apply_config(config::Config next) {
  const auto old = config_;
  // A separate copy, because the call below takes displays_ itself as well as the list that is
  // moved in.
  auto displays = displays_;
  auto change = apply_display_change(old, next, displays_, bounds_, std::move(displays), input_);
  run(change.release);
  mapping_ = change.mapping;
  if (next.ipad_orientation != old.ipad_orientation)
    input_.orientation = parse_ipad_orientation(next.ipad_orientation);
  pen_settings_ = pen_settings_from_config(next);
  const bool clutch_changed =
      next.draw_clutch_key != old.draw_clutch_key || next.draw_clutch_enabled != old.draw_clutch_enabled;
  // next is given away here, so every comparison between old and new values has to be done above.
  // The clutch call and publish_active_area then read the stored configuration.
  config_ = std::move(next);
  // Reconfiguring the clutch can affect a finger action in progress, so the commands it returns
  // are run too.
  if (clutch_changed && services_.clutch)
    run(configure_draw_clutch(*services_.clutch, config_.draw_clutch_key, config_.draw_clutch_enabled, input_.finger));
  spdlog::info("[config] applied settings without restart");
  if (change.mapping_settings_changed || change.profile_changed)
    publish_active_area();
}

void Coordinator::on_fast_tick() {
  // Tray requests are carried out on the tick, so a burst of them yields only the last.
  take_pending_tray_request();
  // The deadline is cleared first, so this happens once per deadline. The status is written at
  // once instead of waiting for housekeeping.
  if (selection_deadline_ && steady_clock::now() >= *selection_deadline_) {
    selection_deadline_.reset();
    if (wifi_)
      wifi_->clear_selection_flag();
    write_status();
  }
  if (services_.clutch)
    services_.clutch->poll();
  if (wifi_ && wifi_->is_ready())
    wifi_->periodic_step();
}

asio::awaitable<void> Coordinator::on_slow_tick() {
  if (wifi_)
    wifi_->upkeep();
  // A slot without a forwarder has no running session, so each slow tick tries to start one until
  // it succeeds.
  if (bluetooth_ && !bluetooth_->forwarder) {
    auto started = co_await run_transport_session(*bluetooth_);
    if (started) {
      // Forgetting the text after a success means that the same failure is logged again if it
      // comes back later.
      last_bluetooth_retry_error_.reset();
    } else {
      // Logged once per distinct failure: a PC without a radio would otherwise warn twice a second.
      auto text = transport_error_text(started.error());
      // Compared with the last failure only: the texts A, A, B, A give three warnings.
      if (last_bluetooth_retry_error_ != text)
        spdlog::warn("[bluetooth] retry failed to start: {}", text);
      last_bluetooth_retry_error_ = std::move(text);
    }
  }
  if (services_.control_inbox) {
    auto request = services_.control_inbox->poll_control_inbox();
    if (!request)
      spdlog::warn("[control] failed to consume Settings command: {}", request.error().message);
    else if (*request)
      spdlog::debug("[control] Settings command '{}' is not handled by this receiver", (*request)->command);
  }
  if (services_.watch_config_file) {
    // Yields a configuration only if there is a new one to apply; otherwise the current one stays
    // untouched.
    if (auto next = config::watch_config(config_, config_watch_))
      apply_config(std::move(*next));
  }
  if (shortcut_source_ && reload_shortcuts_if_changed(shortcuts_, config_, *shortcut_source_))
    spdlog::info("[shortcuts] Pencil shortcuts reloaded");
}

// Catches display changes for which no DisplayChanged command arrived.
void Coordinator::on_display_tick() {
  if (!services_.display_source)
    return;
  auto list = injector::list_displays(*services_.display_source);
  // An unchanged desktop needs no new mapping (and no log line every five seconds).
  if (same_display_list(displays_, list))
    return;
  apply_new_displays(std::move(list), false);
}

// Any message other than 0 counts as the clutch key being held.
void Coordinator::on_clutch(ClutchMessage message) { run(injector::set_clutch(input_.finger, message != 0)); }

// Returns false only after Shutdown, which ends the loop. The command is taken by value, so it
// lives in the coroutine frame and pointers into it stay valid across the awaits.
asio::awaitable<bool> Coordinator::handle_command(CoordinatorCommand command) {
  using C = CoordinatorCommand;
  if (auto* connect = std::get_if<C::TrayConnect>(&command.variant)) {
    // Only noted here; on_fast_tick carries it out, and a newer request overwrites this one.
    pending_tray_request_ = PendingTrayRequest{connect->time, true, std::move(connect->device), {}, {}};
  } else if (auto* request = std::get_if<C::TrayRequest>(&command.variant)) {
    PendingTrayRequest pending{request->time, false, std::nullopt, {}, {}};
    if (auto status = lock_status(*inputs_.status)) {
      // Records what the status showed when the request came in, as that may have changed by the
      // next tick.
      pending.shown_device = (*status)->device_name;
      pending.shown_transport = (*status)->transport;
    }
    pending_tray_request_ = std::move(pending);
  } else if (const auto* mode = std::get_if<C::SetPencilMode>(&command.variant)) {
    set_pencil_mode(mode->mode);
  } else if (std::holds_alternative<C::DisplayChanged>(command.variant)) {
    display_changed_now();
  } else if (std::holds_alternative<C::ControlInbox>(command.variant)) {
    // Makes the slow tick due now, so the inbox is read on one of the next passes instead of after
    // the rest of the period.
    tick_500ms_.due = steady_clock::now();
  } else if (std::holds_alternative<C::StopUsb>(command.variant)) {
    co_await stop_usb();
  } else if (auto* shutdown = std::get_if<C::Shutdown>(&command.variant)) {
    // The acknowledgement goes out only after this returns, so whoever waits for it can rely on
    // the release and stop steps having been run.
    co_await stop_everything(true);
    (void)shutdown->acknowledgement.send(Signal{});
    co_return false;
  }
  co_return true;
}

// Tries one source without waiting and handles at most one item, so a long queue of pen events
// cannot hold off ticks or commands. not_ready tells run to try the next source.
asio::awaitable<Coordinator::SourceOutcome> Coordinator::take_source(std::size_t which) {
  const auto now = steady_clock::now();
  switch (which) {
  case 0:
    if (auto event = events_rx_->try_recv()) {
      handle_event(std::move(*event));
      co_return SourceOutcome::handled;
    }
    break;
  case 1:
    if (frame_sleep_.take(now))
      co_return SourceOutcome::handled; // the frame's work is the housekeeping that follows
    break;
  case 2:
    if (tick_30ms_.take(now)) {
      on_fast_tick();
      co_return SourceOutcome::handled;
    }
    break;
  case 3:
    if (tick_500ms_.take(now)) {
      co_await on_slow_tick();
      co_return SourceOutcome::handled;
    }
    break;
  case 4:
    if (tick_5s_.take(now)) {
      on_display_tick();
      co_return SourceOutcome::handled;
    }
    break;
  case 5: {
    ChannelSource<channels::Receiver<ClutchMessage>> clutch(clutch_rx_ ? &*clutch_rx_ : nullptr, clutch_open_, never_);
    if (auto message = clutch.poll()) {
      // Dereferenced twice, for the outcome and the message in it; poll has already filtered out a
      // closed channel.
      on_clutch(**message);
      co_return SourceOutcome::handled;
    }
    break;
  }
  case 6: {
    ChannelSource<CommandReceiver> commands(&inputs_.commands, commands_open_, never_);
    if (auto command = commands.poll()) {
      const bool go_on = co_await handle_command(std::move(**command));
      // This is the one place where shutdown arises, and run returns on it.
      co_return go_on ? SourceOutcome::handled : SourceOutcome::shutdown;
    }
    break;
  }
  default:
    break;
  }
  co_return SourceOutcome::not_ready;
}

// Only sleeps and takes nothing: when one wait completes the group cancels the rest, and run goes
// round the sources again to find what is ready.
asio::awaitable<void> Coordinator::wait_for_any_source() {
  const auto arm = [](LoopTimer& timer) {
    // A timer without a due time is set to the largest time point and so does not fire. A due time
    // already past completes at once, so a tick that came due since the sources were tried is not
    // missed.
    timer.timer.expires_at(timer.due ? *timer.due : asio::steady_timer::time_point::max());
  };
  arm(frame_sleep_);
  arm(tick_30ms_);
  arm(tick_500ms_);
  arm(tick_5s_);
  // Nothing clears this flag, since the event queue is read directly through try_recv, so its wait
  // is armed every time.
  bool events_open = true;
  // The three sources are locals of this coroutine, so they live until the group below has
  // finished, as their waits require.
  ChannelSource<channels::Receiver<CoordinatorEvent>> events(&*events_rx_, events_open, never_);
  ChannelSource<channels::Receiver<ClutchMessage>> clutch(clutch_rx_ ? &*clutch_rx_ : nullptr, clutch_open_, never_);
  ChannelSource<CommandReceiver> commands(&inputs_.commands, commands_open_, never_);
  namespace ex = asio::experimental;
  (void)co_await ex::make_parallel_group(
      events.async_wait_ready(ex::deferred, executor_), frame_sleep_.timer.async_wait(ex::deferred),
      tick_30ms_.timer.async_wait(ex::deferred), tick_500ms_.timer.async_wait(ex::deferred),
      tick_5s_.timer.async_wait(ex::deferred), clutch.async_wait_ready(ex::deferred, executor_),
      commands.async_wait_ready(ex::deferred, executor_))
      .async_wait(ex::wait_for_one(), asio::use_awaitable);
}

// The inner loop repeats while nothing is ready, so housekeeping runs once after each handled item
// and not after a wake-up that found nothing.
asio::awaitable<Result<void>> Coordinator::run() {
  if (auto started = co_await start_up(); !started)
    co_return started;
  for (;;) {
    housekeeping();
    // The first source to look at is drawn anew each time, so no busy source starves the others.
    for (;;) {
      // All sources are tried in a ring from the drawn one: a start of 5 gives 5, 6, 0, 1, 2, 3,
      // 4. The first that handles something ends the round.
      const std::size_t start = rotation_() % source_count;
      SourceOutcome outcome = SourceOutcome::not_ready;
      for (std::size_t step = 0; step < source_count && outcome == SourceOutcome::not_ready; ++step)
        outcome = co_await take_source((start + step) % source_count);
      if (outcome == SourceOutcome::shutdown)
        co_return Result<void>{};
      if (outcome == SourceOutcome::handled)
        break;
      co_await wait_for_any_source();
    }
  }
}

} // namespace tessaline::core

namespace tessaline::core {

// The coordinator lives in this coroutine's frame, so it and the references its waits hold last
// until run has finished. It works on the executor of the calling coroutine.
asio::awaitable<Result<void>> run_coordinator(CoordinatorInputs inputs, CoordinatorServices services) {
  auto executor = co_await asio::this_coro::executor;
  Coordinator coordinator(std::move(inputs), std::move(services), executor);
  co_return co_await coordinator.run();
}

} // namespace tessaline::core
