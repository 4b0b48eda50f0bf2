/*
 * Stamps what a session sends and forwards it one event at a time, holding at most the event in
 * hand between the two channels.
 */
#include "app/wifi/session_relay.hpp"

#include "support/coroutine_frames.hpp"

namespace tessaline::wifi {

core::CoordinatorEvent coordinator_event_of(core::RelayedWifiEvent relayed) {
  core::CoordinatorEvent event{std::move(relayed.event), relayed.taken_at, relayed.generation,
                               records::TransportKind::Wifi};
  return event;
}

asio::awaitable<void> relay_session_events(std::uint64_t generation, channels::Receiver<core::SessionEvent> session,
                                           channels::Sender<core::CoordinatorEvent> coordinator, const Clock& clock) {
  for (;;) {
    auto event = co_await session.recv();
    if (!event)
      co_return;
    // The instant is read before the send below, which may suspend, so time spent waiting on the
    // coordinator does not shift it.
    core::RelayedWifiEvent relayed{generation, std::move(*event), clock.steady_now()};
    // Named, not a temporary: g++ 12 destroys temporaries of an awaited call's arguments twice.
    auto item = coordinator_event_of(std::move(relayed));
    const bool sent = co_await coordinator.send(std::move(item));
    if (!sent)
      co_return;
  }
}

} // namespace tessaline::wifi
