#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "app/core/coordinator_event.hpp"
#include "support/channels/queue.hpp"
#include "support/clock.hpp"
#include "transport/core/event_sink.hpp"
#include "transport/core/transport.hpp"

namespace tessaline::core {

// A spawned forwarder: aborting it cancels its wait; `join` completes once it has ended.
// Dropping the handle detaches the task.
class ForwarderHandle {
public:
  struct State;
  explicit ForwarderHandle(std::shared_ptr<State> state);
  ForwarderHandle(ForwarderHandle&&) noexcept = default;
  ForwarderHandle& operator=(ForwarderHandle&&) noexcept = default;
  ~ForwarderHandle();

  // Cancels the forwarder's wait, whether for an event or for room; it sends nothing more.
  void abort();
  // Waits until the forwarder has ended (at once when it already has).
  asio::awaitable<void> join();

private:
  std::shared_ptr<State> state_;
};

// Takes events from one transport's channel, stamps them with the instant and the session tag, and hands them to
// the coordinator, waiting while its channel is full. Ends when the transport let go of its sink or the coordinator
// channel closed. Runs on the current executor; the instant is read from `clock`, the coordinator's.
ForwarderHandle spawn_forwarder(const asio::any_io_executor& executor,
                                channels::Receiver<transport::TransportEvent> events,
                                std::optional<std::uint64_t> session, records::TransportKind origin,
                                channels::Sender<CoordinatorEvent> coordinator, const Clock& clock);

// A transport started once per session (Bluetooth): each start gets a fresh event channel and a forwarder tagged
// with the session's generation.
struct TransportSlot {
  std::shared_ptr<const transport::Transport> transport;
  channels::Sender<CoordinatorEvent> events_tx;
  std::optional<ForwarderHandle> forwarder;
  std::uint64_t generation = 0;
  bool resume = false;
  bool last_error_was_busy = false;
  records::TransportKind origin = records::TransportKind::Bluetooth;
  const Clock* clock = &system_clock(); // what the forwarder stamps events with
};

asio::awaitable<transport::TransportResult<void>> run_transport_session(TransportSlot& slot);
asio::awaitable<void> stop_transport_session(TransportSlot& slot);

} // namespace tessaline::core
