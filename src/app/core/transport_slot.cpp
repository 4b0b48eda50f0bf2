#include "app/core/transport_slot.hpp"

#include <atomic>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include "app/core/coordinator_command.hpp"
#include "app/core/transport_event_translation.hpp"

namespace tessaline::core {

// The forwarder runs on a strand of its own; its cancellation signal is emitted there, never from the caller's
// thread, because a signal must not race the operation it cancels.
struct ForwarderHandle::State {
  explicit State(asio::strand<asio::any_io_executor> run_on) : strand(std::move(run_on)) {
    auto [tx, rx] = channels::oneshot<Signal>();
    finished_tx.emplace(std::move(tx));
    finished_rx.emplace(std::move(rx));
  }
  asio::strand<asio::any_io_executor> strand;
  asio::cancellation_signal cancel; // used on the strand only
  std::atomic<bool> aborted = false;
  std::optional<AcknowledgementSender> finished_tx;   // answered on the strand when the task ends
  std::optional<AcknowledgementReceiver> finished_rx; // awaited by join
};

ForwarderHandle::ForwarderHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
ForwarderHandle::~ForwarderHandle() = default;

void ForwarderHandle::abort() {
  if (!state_)
    return;
  state_->aborted = true;
  asio::post(state_->strand, [state = state_] { state->cancel.emit(asio::cancellation_type::terminal); });
}

asio::awaitable<void> ForwarderHandle::join() {
  if (!state_ || !state_->finished_rx)
    co_return;
  auto receiver = std::move(*state_->finished_rx);
  state_->finished_rx.reset();
  (void)co_await receiver.recv();
}

namespace {

asio::awaitable<void> forward_session_events(std::shared_ptr<ForwarderHandle::State> state,
                                             channels::Receiver<transport::TransportEvent> events,
                                             std::optional<std::uint64_t> session, records::TransportKind origin,
                                             channels::Sender<CoordinatorEvent> coordinator, const Clock& clock) {
  while (!state->aborted) {
    auto event = co_await events.recv();
    if (!event || state->aborted)
      co_return; // the transport dropped its sink, or the forwarder was aborted meanwhile
    CoordinatorEvent item{session_event_of(std::move(*event)), clock.steady_now(), session, origin};
    if (!co_await coordinator.send(std::move(item)))
      co_return; // the coordinator is gone
  }
}

} // namespace

ForwarderHandle spawn_forwarder(const asio::any_io_executor& executor,
                                channels::Receiver<transport::TransportEvent> events,
                                std::optional<std::uint64_t> session, records::TransportKind origin,
                                channels::Sender<CoordinatorEvent> coordinator, const Clock& clock) {
  auto state = std::make_shared<ForwarderHandle::State>(asio::make_strand(executor));
  asio::co_spawn(state->strand,
                 forward_session_events(state, std::move(events), session, origin, std::move(coordinator), clock),
                 asio::bind_cancellation_slot(state->cancel.slot(), [state](std::exception_ptr) {
                   // An abort ends the task with operation_aborted; either way it has ended.
                   if (state->finished_tx) {
                     state->finished_tx->send(Signal{});
                     state->finished_tx.reset();
                   }
                 }));
  return ForwarderHandle(std::move(state));
}

asio::awaitable<transport::TransportResult<void>> run_transport_session(TransportSlot& slot) {
  auto channel = transport::make_event_channel();
  slot.transport->set_event_sink(channel.sink);
  channel.sink.reset();
  // Two awaits in one conditional expression make g++ 12 destroy the chosen result twice.
  transport::TransportResult<void> result;
  if (slot.resume)
    result = co_await slot.transport->resume();
  else
    result = co_await slot.transport->start();
  slot.last_error_was_busy =
      !result && std::holds_alternative<transport::TransportError::BluetoothWorkerCapacity>(result.error().variant);
  if (result) {
    ++slot.generation;
    auto executor = co_await asio::this_coro::executor;
    slot.forwarder.emplace(spawn_forwarder(executor, std::move(channel.receiver), slot.generation, slot.origin,
                                           slot.events_tx, *slot.clock));
  }
  co_return result;
}

asio::awaitable<void> stop_transport_session(TransportSlot& slot) {
  if (slot.forwarder) {
    auto forwarder = std::move(*slot.forwarder);
    slot.forwarder.reset();
    forwarder.abort();
  }
  co_await slot.transport->stop();
}

} // namespace tessaline::core
