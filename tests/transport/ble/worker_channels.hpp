#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "support/channels/async_lock.hpp"
#include "support/channels/broadcast.hpp"
#include "support/channels/watch.hpp"
#include "tests/transport/ble/virtual_worker_time.hpp"
#include "transport/ble/bluetooth_worker.hpp"
#include "transport/ble/pairing_action.hpp"
#include "transport/ble/retire_signal.hpp"
#include "transport/core/event_sink.hpp"
#include "transport/core/overlay.hpp"

namespace tessaline::ble::testing {

// The ends of a worker context that a test holds: time that moves only when it says so, the retire signal, the
// user's choice of device, the pairing actions the user takes and the events the worker reports.
struct WorkerChannels {
  std::shared_ptr<VirtualWorkerTime> time = std::make_shared<VirtualWorkerTime>();
  std::pair<RetireSender, RetireSignal> retire = channels::watch<RetireDeadline>(std::nullopt);
  std::pair<channels::WatchSender<DeviceSelection>, channels::WatchReceiver<DeviceSelection>> selection =
      channels::watch<DeviceSelection>(std::nullopt);
  channels::BroadcastSender<BluetoothPairingAction> actions =
      channels::broadcast<BluetoothPairingAction>(pairing_action_capacity).first;
  transport::EventChannel events = transport::make_event_channel();

  // A context over these ends, not manual, with the overlay, session gate and radio the test has (none by default).
  WorkerContext context_with(std::shared_ptr<transport::OverlayPublisher> overlay = nullptr,
                             std::shared_ptr<channels::AsyncLock> session_gate = nullptr,
                             std::shared_ptr<platform::BluetoothRadio> radio = nullptr) {
    return WorkerContext{events.sink,        selection.second,        [] {}, retire.second,    actions,
                         std::move(overlay), std::move(session_gate), false, std::move(radio), time};
  }
};

} // namespace tessaline::ble::testing
