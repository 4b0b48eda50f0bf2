#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/bluetooth_radio.hpp"
#include "support/channels/watch.hpp"
#include "support/mutex.hpp"
#include "transport/ble/bluetooth_worker.hpp"
#include "transport/ble/worker_time.hpp"
#include "transport/core/transport.hpp"

namespace tessaline::ble {

inline constexpr std::chrono::milliseconds stop_retire_delay{300};
inline constexpr std::chrono::milliseconds stop_wait_limit{350};
inline constexpr std::chrono::milliseconds session_query_limit{100};

// The Bluetooth LE link. All radio work happens on a worker thread of its own, with its own runtime;
// this object only starts and retires that worker and talks to it through channels, so no call
// here waits on the radio. At most one earlier worker may still be retiring beside the current one.
class BluetoothTransport final : public transport::Transport {
public:
  BluetoothTransport(std::shared_ptr<platform::BluetoothRadio> radio, WorkerBody body,
                     std::shared_ptr<const WorkerTime> time = steady_worker_time());
  ~BluetoothTransport() override;

  // start, refresh (a manual search) and resume all ask for a worker; a running one is kept.
  asio::awaitable<TransportResult<void>> start() const override;
  asio::awaitable<TransportResult<void>> refresh() const override;
  asio::awaitable<TransportResult<void>> resume() const override;
  // Asks the live session to let the iPad go; waits at most 100 ms for its answer.
  asio::awaitable<void> settle() const override;
  // Sets the retire deadline 300 ms ahead and waits at most 350 ms for the worker to end.
  asio::awaitable<void> stop() const override;
  transport::LiveSession live_session() const override;
  void set_event_sink(transport::SharedEventSink sink) const override;
  TransportResult<void> confirm_pairing(std::string attempt_id) const override;
  TransportResult<void> cancel_pairing(std::string attempt_id) const override;
  TransportResult<void> notify_forgotten(transport::PeerId peer_id) const override;
  TransportResult<void> publish_active_area(protocol::ActiveArea area) const override;
  TransportResult<void> select_device(std::string device_id) const override;
  TransportResult<void> clear_device_selection() const override;

  // Tests only: poisons the state lock the way a holder that failed inside would.
  void poison_state_for_tests() const;

  struct WorkerLink;
  struct BluetoothState;

private:
  asio::awaitable<TransportResult<void>> request_bluetooth_session(bool manual) const;
  TransportResult<void> send_pairing_action(BluetoothPairingAction action) const;

  std::shared_ptr<platform::BluetoothRadio> radio_;
  WorkerBody body_;
  std::shared_ptr<const WorkerTime> time_;
  std::unique_ptr<Mutex<BluetoothState>> state_;
  // The device the user picked; every worker watches it, and clears it once a session opens for it.
  std::shared_ptr<channels::WatchSender<DeviceSelection>> selection_;
};

} // namespace tessaline::ble
