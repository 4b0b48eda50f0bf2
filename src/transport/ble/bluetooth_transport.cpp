/*
 * Keeps at most one current worker and one retiring worker behind a mutex, and turns transport
 * calls into messages to the current one. A session request builds a fresh set of channels, hands
 * one end to a new thread and keeps the other in a WorkerLink, which later calls look up under the
 * lock. Waiting happens after the lock is released, on a receiver copied or moved out. The sink
 * must be set before the first start, and settle has to come before stop, since a worker told to
 * retire is sent no more pairing actions.
 */
#include "transport/ble/bluetooth_transport.hpp"

#include <stdexcept>

#include <asio/this_coro.hpp>
#include <spdlog/spdlog.h>

#include "support/channels/select.hpp"

namespace tessaline::ble {

namespace {

// A live session as the coordinator holds it: the session gate, taken.
class GatedSession final : public transport::SessionHandle {
public:
  explicit GatedSession(channels::AsyncLockGuard guard) : guard_(std::move(guard)) {}

private:
  // Frees the gate when the last owner of the handle lets go.
  channels::AsyncLockGuard guard_;
};

std::shared_ptr<channels::WatchSender<DeviceSelection>> fresh_selection() {
  return std::make_shared<channels::WatchSender<DeviceSelection>>(channels::watch<DeviceSelection>(std::nullopt).first);
}

} // namespace

// The transport's ends of one worker's channels. The thread is declared last and so destroyed
// first, while the other ends still exist.
struct BluetoothTransport::WorkerLink {
  RetireSender retire;
  channels::WatchReceiver<bool> liveness;
  channels::BroadcastSender<BluetoothPairingAction> pairing;
  std::shared_ptr<channels::AsyncLock> session_gate;
  std::shared_ptr<transport::OverlayPublisher> overlay;
  std::unique_ptr<WorkerThread> thread;

  // Only a closed channel polls as false; true or no value both count as alive.
  bool alive() { return liveness.poll() != std::optional<bool>(false); }
  // A worker with a retire deadline may still be alive, but it no longer counts as running.
  bool running() { return !retire.borrow() && alive(); }
};

// Guarded by the mutex as a whole. The sink stays when workers are replaced.
struct BluetoothTransport::BluetoothState {
  std::optional<WorkerLink> current;
  std::optional<WorkerLink> retiring;
  transport::SharedEventSink sink;
};

BluetoothTransport::BluetoothTransport(std::shared_ptr<platform::BluetoothRadio> radio, WorkerBody body,
                                       std::shared_ptr<const WorkerTime> time)
    : radio_(std::move(radio)), body_(std::move(body)), time_(std::move(time)),
      state_(std::make_unique<Mutex<BluetoothState>>()), selection_(fresh_selection()) {}

// Workers still running see their retire sender go, which they read as a stop, and end on their own.
BluetoothTransport::~BluetoothTransport() = default;

asio::awaitable<TransportResult<void>> BluetoothTransport::start() const {
  co_return co_await request_bluetooth_session(false);
}

asio::awaitable<TransportResult<void>> BluetoothTransport::refresh() const {
  co_return co_await request_bluetooth_session(true);
}

asio::awaitable<TransportResult<void>> BluetoothTransport::resume() const {
  co_return co_await request_bluetooth_session(false);
}

// Returns success at once when a worker is running, in which case manual has no effect. Otherwise
// it makes room, spawns a worker and waits for its startup answer. For example, if A is stopped
// but alive, a request moves A to retiring and starts B; if B is then stopped too, the next
// request fails with BluetoothWorkerCapacity until A has ended.
asio::awaitable<TransportResult<void>> BluetoothTransport::request_bluetooth_session(bool manual) const {
  std::optional<channels::OneshotReceiver<TransportResult<void>>> started;
  {
    auto state = state_->lock("Bluetooth state");
    if (!state)
      co_return transport::transport_error(std::string(state_lock_poisoned_text));
    BluetoothState& held = **state;
    if (held.current && held.current->running())
      co_return TransportResult<void>{};
    if (!held.sink)
      co_return transport::transport_error(std::string(event_sink_not_registered_text));
    // Frees the retiring slot of a worker that has ended, so the current one can move into it.
    if (held.retiring && !held.retiring->alive())
      held.retiring.reset();
    if (held.current) {
      if (held.current->alive()) {
        if (held.retiring)
          co_return std::unexpected(transport::TransportError{transport::TransportError::BluetoothWorkerCapacity{}});
        // Brings forward a deadline set by stop, which may lie up to 300 ms ahead, to the present
        // instant.
        held.current->retire.send(time_->now());
        held.retiring = std::move(held.current);
      }
      // Needed after the move as well, since a moved-from optional still holds a value. It also
      // leaves no current worker if the spawn below fails.
      held.current.reset();
    }

    auto [retire_sender, retire_receiver] = channels::watch<RetireDeadline>(std::nullopt);
    auto [liveness_sender, liveness_receiver] = channels::watch<bool>(true);
    auto [pairing_sender, pairing_receiver] = channels::broadcast<BluetoothPairingAction>(pairing_action_capacity);
    auto [started_sender, started_receiver] = channels::oneshot<TransportResult<void>>();
    auto overlay = std::make_shared<transport::OverlayPublisher>();
    auto session_gate = std::make_shared<channels::AsyncLock>();
    // A worker that outlives the transport finds nothing left to clear.
    auto clear_selection = [weak = std::weak_ptr<channels::WatchSender<DeviceSelection>>(selection_)] {
      if (auto selection = weak.lock())
        selection->send(std::nullopt);
    };
    WorkerStart start{WorkerContext{held.sink, selection_->subscribe(), std::move(clear_selection),
                                    std::move(retire_receiver), pairing_sender, overlay, session_gate, manual, radio_,
                                    time_},
                      body_, std::move(liveness_sender), std::move(started_sender)};
    auto thread = spawn_worker_thread(std::move(start));
    if (!thread)
      co_return std::unexpected(thread.error());
    held.current = WorkerLink{std::move(retire_sender), std::move(liveness_receiver), std::move(pairing_sender),
                              std::move(session_gate),  std::move(overlay),           std::move(*thread)};
    // Moved out of the block so that the wait below does not hold the state lock.
    started.emplace(std::move(started_receiver));
  }
  // Success means the worker's runtime is up, not that an iPad was found. No reply at all means
  // the sender went away unanswered.
  auto reply = co_await started->recv();
  if (!reply)
    co_return transport::transport_error(std::string(worker_exited_text));
  co_return std::move(*reply);
}

// Returns at once when no running worker takes the query. Otherwise the answer or the time limit
// ends the wait, and the answer's value is not looked at.
asio::awaitable<void> BluetoothTransport::settle() const {
  auto [reply_sender, reply_receiver] = channels::oneshot<bool>();
  auto reply = std::make_shared<channels::OneshotSender<bool>>(std::move(reply_sender));
  if (!send_pairing_action(BluetoothPairingAction{BluetoothPairingAction::Query{std::move(reply)}}))
    co_return;
  Alarm limit = time_->alarm_after(co_await asio::this_coro::executor, session_query_limit);
  while (!reply_receiver.poll() && !limit.poll())
    co_await channels::wait_until_any_ready(reply_receiver, limit);
}

asio::awaitable<void> BluetoothTransport::stop() const {
  std::optional<channels::WatchReceiver<bool>> liveness;
  {
    auto state = state_->lock("Bluetooth state");
    if (!state || !(*state)->current)
      co_return;
    WorkerLink& current = *(*state)->current;
    // An earlier deadline is kept: stop at 0 ms sets 300 ms, and a second stop at 200 ms does not
    // push it to 500 ms.
    if (!current.retire.borrow())
      current.retire.send(time_->now() + stop_retire_delay);
    // A copy, because another request may move or drop the link while this call waits without the
    // lock.
    liveness.emplace(current.liveness);
  }
  Alarm limit = time_->alarm_after(co_await asio::this_coro::executor, stop_wait_limit);
  for (;;) {
    // Checked before the limit, so a worker that ends just as time runs out counts as ended. One
    // that does not end stays in current until a later request replaces it.
    if (liveness->poll() == std::optional<bool>(false))
      co_return;
    if (limit.poll()) {
      spdlog::warn("[bluetooth] stop deadline exceeded; the MTA worker is still retiring");
      co_return;
    }
    co_await channels::wait_until_any_ready(*liveness, limit);
  }
}

// The flag is false when the state lock is poisoned or the gate is already taken. With no running
// worker it is true without a handle; otherwise it is true with a handle that holds the gate.
transport::LiveSession BluetoothTransport::live_session() const {
  auto state = state_->lock("Bluetooth state");
  if (!state)
    return transport::LiveSession{false, nullptr};
  auto& current = (*state)->current;
  if (!current || !current->running())
    return transport::LiveSession{true, nullptr};
  const std::shared_ptr<channels::AsyncLock> gate = current->session_gate;
  auto guard = gate->try_lock();
  if (!guard)
    return transport::LiveSession{false, nullptr};
  return transport::LiveSession{true, std::make_shared<const GatedSession>(std::move(*guard))};
}

void BluetoothTransport::set_event_sink(transport::SharedEventSink sink) const {
  auto state = state_->lock("Bluetooth state");
  if (!state) {
    spdlog::error("[bluetooth] event sink lock poisoned");
    return;
  }
  (*state)->sink = std::move(sink);
}

// The running check comes before the send, so a retiring worker gets no action. A poisoned lock,
// no running worker and a refused send all give the same error.
TransportResult<void> BluetoothTransport::send_pairing_action(BluetoothPairingAction action) const {
  auto state = state_->lock("Bluetooth state");
  if (!state)
    return transport::transport_error(std::string(no_pairing_text));
  auto& current = (*state)->current;
  if (!current || !current->running() || !current->pairing.send(std::move(action)))
    return transport::transport_error(std::string(no_pairing_text));
  return {};
}

TransportResult<void> BluetoothTransport::confirm_pairing(std::string attempt_id) const {
  return send_pairing_action(BluetoothPairingAction{BluetoothPairingAction::Confirm{std::move(attempt_id)}});
}

TransportResult<void> BluetoothTransport::cancel_pairing(std::string attempt_id) const {
  return send_pairing_action(BluetoothPairingAction{BluetoothPairingAction::Cancel{std::move(attempt_id)}});
}

TransportResult<void> BluetoothTransport::notify_forgotten(transport::PeerId peer_id) const {
  return send_pairing_action(BluetoothPairingAction{BluetoothPairingAction::Forget{peer_id}});
}

TransportResult<void> BluetoothTransport::publish_active_area(protocol::ActiveArea area) const {
  std::shared_ptr<transport::OverlayPublisher> overlay;
  {
    auto state = state_->lock("Bluetooth state");
    if (!state)
      return transport::transport_error(std::string(state_lock_poisoned_text));
    auto& current = (*state)->current;
    if (!current || !current->running())
      return transport::transport_error(std::string(no_overlay_session_text));
    // Sharing ownership keeps the publisher alive after the lock is released, even if the worker
    // is replaced before the area is published.
    overlay = current->overlay;
  }
  return transport::publish_active_area(*overlay, std::move(area));
}

TransportResult<void> BluetoothTransport::select_device(std::string device_id) const {
  // Bypasses the worker state, so a device can be chosen with no worker running. The same channel
  // serves every worker this transport starts.
  selection_->send(std::move(device_id));
  return {};
}

TransportResult<void> BluetoothTransport::clear_device_selection() const {
  selection_->send(std::nullopt);
  return {};
}

void BluetoothTransport::poison_state_for_tests() const {
  try {
    auto state = state_->lock("Bluetooth state");
    // Thrown while the guard is in scope, so unwinding releases the lock as a failed holder would.
    // The catch sits outside the guard's scope.
    throw std::runtime_error("a holder failed inside");
  } catch (const std::runtime_error&) {
  }
}

} // namespace tessaline::ble
