#include "app/core/coordinator_state.hpp"

#include <array>

#include "support/coroutine_frames.hpp"

#include "app/core/transport_event_translation.hpp"

namespace tessaline::core {
namespace {

// A channel receiver as a loop source. Once its channel reports closed it is disabled: it is never polled again
// and no wait is kept on it, so the other sources go on. While its wait in `slot` is parked it holds nothing and
// is not polled.
template <typename Rx> class ChannelSource {
public:
  ChannelSource(Rx* receiver, bool& open, const LoopWaits& waits, std::size_t slot)
      : rx_(receiver), open_(open), waits_(waits), slot_(slot) {}

  auto poll() -> decltype(std::declval<Rx&>().poll()) {
    if (!rx_ || !open_ || waits_.parked_on(slot_, rx_))
      return {};
    auto outcome = rx_->poll();
    if (outcome && !*outcome) {
      open_ = false;
      return {};
    }
    return outcome;
  }

private:
  Rx* rx_;
  bool& open_;
  const LoopWaits& waits_;
  std::size_t slot_;
};

} // namespace

bool LoopTimer::take(std::chrono::steady_clock::time_point now) {
  if (!due || now < *due)
    return false;
  if (period.count() > 0) {
    auto next = *due + period;
    if (next <= now) // missed ticks are skipped, never caught up in a burst
      next = now + period;
    due = next;
  } else {
    due.reset();
  }
  return true;
}

// Plain code, not a coroutine: a pass looks at every source, and most looks find nothing; a channel whose wait is
// still parked is known to hold nothing and is passed over. What needs waiting for
// (the ticks' work, a command) is only found here and carried out by the loop.
Coordinator::SourceFind Coordinator::look_at_source(LoopSource which, std::chrono::steady_clock::time_point now,
                                                    std::optional<CoordinatorCommand>& command) {
  switch (which) {
  case LoopSource::events:
    if (loop_.waits.parked_on(events_wait_slot, &*loop_.events_rx))
      break;
    if (auto event = loop_.events_rx->try_recv()) {
      if (std::holds_alternative<SessionEvent::Input>(event->event.variant))
        loop_.last_sample_pass = now;
      handle_event(std::move(*event));
      return SourceFind::handled;
    }
    break;
  case LoopSource::frame:
    if (loop_.frame_sleep.take(now))
      return SourceFind::handled; // the frame's work is the housekeeping that follows
    break;
  case LoopSource::fast_tick:
    if (loop_.fast_tick.take(now))
      return SourceFind::fast_tick;
    break;
  case LoopSource::slow_tick:
    if (loop_.slow_tick.take(now))
      return SourceFind::slow_tick;
    break;
  case LoopSource::display_tick:
    if (loop_.display_tick.take(now)) {
      on_display_tick();
      return SourceFind::handled;
    }
    break;
  case LoopSource::clutch: {
    ChannelSource<channels::Receiver<ClutchMessage>> clutch(loop_.clutch_rx, loop_.clutch_open, loop_.waits,
                                                            clutch_wait_slot);
    if (auto message = clutch.poll()) {
      on_clutch(**message);
      return SourceFind::handled;
    }
    break;
  }
  case LoopSource::desktop: {
    ChannelSource<PowerSessionReceiver> desktop(&inputs_.power_session, loop_.desktop_open, loop_.waits,
                                                desktop_wait_slot);
    const bool changed = desktop.poll().value_or(false);
    if (changed || loop_.readiness_tick.take(now)) {
      check_input_readiness(changed);
      return SourceFind::handled;
    }
    break;
  }
  case LoopSource::commands: {
    ChannelSource<CommandReceiver> commands(&inputs_.commands, loop_.commands_open, loop_.waits, commands_wait_slot);
    if (auto taken = commands.poll()) {
      command = std::move(**taken);
      return SourceFind::command;
    }
    break;
  }
  case LoopSource::cable:
    if (links_.usb_events && !loop_.waits.parked_on(cable_wait_slot, &*links_.usb_events)) {
      auto taken = links_.usb_events->poll();
      if (taken && !*taken) {
        close_cable_events(); // the transport let go of its sink: nothing more comes
        break;
      }
      if (taken) {
        CoordinatorEvent event{session_event_of(std::move(**taken)), now, std::nullopt, records::TransportKind::Usb};
        if (std::holds_alternative<SessionEvent::Input>(event.event.variant))
          loop_.last_sample_pass = now;
        handle_event(std::move(event));
        return SourceFind::handled;
      }
    }
    break;
  case LoopSource::end:
    break;
  }
  return SourceFind::nothing;
}

void Coordinator::keep_waits(std::chrono::steady_clock::time_point now) {
  // One timer wakes the loop at the earliest of its deadlines, which then looks at each of them; it is set again
  // only when that deadline moved. The channel waits stay parked across passes (LoopWaits), so a pass driven by
  // one sample re-arms that channel's wait alone. The look at the desktop without a change of its state has no
  // wake of its own: it rides the first pass once its interval has passed, and the 30 ms tick makes one often
  // enough, so an idle receiver wakes only for its ticks.
  //
  // While samples arrive, a pass comes every few milliseconds anyway: the ticks are taken by the first of them
  // after they come due, and the timer wakes the loop for a tick only `tick_slack` later, for when the samples
  // stopped, so a stroke costs no wake-ups of the ticks' own. Never put off: the frame sleep, which carries input,
  // and a tick with a request waiting for it.
  const bool samples_arriving = loop_.last_sample_pass && now - *loop_.last_sample_pass < services_.timings.tick_slack;
  const bool request_waiting = pending_tray_request_ || deferred_selection_ || selection_deadline_;
  const auto slack = samples_arriving && !request_waiting ? services_.timings.tick_slack : std::chrono::nanoseconds{0};
  struct Deadline {
    const LoopTimer* timer;
    std::chrono::nanoseconds slack;
  };
  const std::array<Deadline, 4> deadlines{Deadline{&loop_.frame_sleep, {}}, Deadline{&loop_.fast_tick, slack},
                                          Deadline{&loop_.slow_tick, slack}, Deadline{&loop_.display_tick, slack}};
  std::optional<Timer::TimePoint> earliest;
  for (const auto& [timer, put_off] : deadlines) {
    if (timer->due && (!earliest || *timer->due + put_off < *earliest))
      earliest = *timer->due + put_off;
  }
  // The deadline after it, once the timers due then have been taken (an interval moves on by its period), so the
  // next wake finds the one after already set. None while a tick is put off: such a tick is mostly taken by a
  // sample's pass before its wake, which then moves to the next deadline; being the earliest the runtime waits for,
  // the system's timer is set anew at once, where beside a second parked wait it would still go off for the
  // deadline that was dropped.
  std::optional<Timer::TimePoint> then;
  if (slack.count() == 0) {
    for (const auto& deadline : deadlines) {
      const LoopTimer* timer = deadline.timer;
      if (!timer->due)
        continue;
      auto after = *timer->due;
      if (after <= *earliest) {
        if (timer->period.count() <= 0)
          continue;
        after += timer->period;
      }
      if (!then || after < *then)
        then = after;
    }
  }
  loop_.waits.keep_timers(loop_.wake, loop_.wake_after, earliest.value_or(Timer::TimePoint::max()),
                          then.value_or(Timer::TimePoint::max()));
  loop_.waits.keep(events_wait_slot, &*loop_.events_rx);
  loop_.waits.keep(clutch_wait_slot, loop_.clutch_open ? loop_.clutch_rx : nullptr);
  loop_.waits.keep(desktop_wait_slot, loop_.desktop_open ? &inputs_.power_session : nullptr);
  loop_.waits.keep(commands_wait_slot, loop_.commands_open ? &inputs_.commands : nullptr);
  loop_.waits.keep(cable_wait_slot, links_.usb_events ? &*links_.usb_events : nullptr);
}

// Once per handled source: a deferred link event is offered again once input is let go, Wi-Fi hears the known
// devices, and the status snapshot follows the record.
void Coordinator::housekeeping() {
  if (deferred_event_ && !input_held(input_) && !injector_->is_release_pending()) {
    auto event = std::move(*deferred_event_);
    deferred_event_.reset();
    event.received_at = clock_.steady_now();
    // Offered without waiting; a full channel keeps it deferred, retried one frame later.
    auto copy = event;
    if (loop_.events_tx->try_send(std::move(copy)) != channels::TrySend::Sent) {
      deferred_event_ = std::move(event);
      loop_.frame_sleep.due = clock_.steady_now() + services_.timings.frame;
    }
  }
  drop_ended_wifi_link();
  if (!link_choice_.current || *link_choice_.current == records::TransportKind::Wifi)
    links_.wifi->set_known_devices(known_devices_);
  status_.update();
}

asio::awaitable<Result<void>> Coordinator::run() {
  if (auto started = co_await start_up(); !started)
    co_return started;
  for (;;) {
    housekeeping();
    // The first source to look at is drawn anew each time, so no busy source starves the others.
    for (;;) {
      const std::size_t start = loop_.rotation() % loop_source_count;
      const auto now = clock_.steady_now();
      std::optional<CoordinatorCommand> command;
      SourceFind found = SourceFind::nothing;
      for (std::size_t step = 0; step < loop_source_count && found == SourceFind::nothing; ++step)
        found = look_at_source(static_cast<LoopSource>((start + step) % loop_source_count), now, command);
      if (found == SourceFind::nothing) {
        keep_waits(now);
        // Whichever completes first wakes the loop, which then looks at every source again.
        co_await loop_.waits.next();
        continue;
      }
      if (found == SourceFind::fast_tick) {
        // Most ticks find no request waiting; they run without a coroutine frame of their own.
        if (pending_tray_request_ || deferred_selection_)
          co_await take_waiting_requests();
        on_fast_tick();
      } else if (found == SourceFind::slow_tick) {
        co_await on_slow_tick();
      } else if (found == SourceFind::command) {
        const bool go_on = co_await handle_command(std::move(*command));
        if (!go_on)
          co_return Result<void>{};
      }
      break;
    }
  }
}

} // namespace tessaline::core
