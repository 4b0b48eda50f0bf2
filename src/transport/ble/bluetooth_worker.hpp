#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <asio/awaitable.hpp>

#include "platform/bluetooth_radio.hpp"
#include "support/channels/async_lock.hpp"
#include "support/channels/broadcast.hpp"
#include "support/channels/oneshot.hpp"
#include "support/channels/watch.hpp"
#include "transport/ble/ble_errors.hpp"
#include "transport/ble/pairing_action.hpp"
#include "transport/ble/retire_signal.hpp"
#include "transport/ble/worker_time.hpp"
#include "transport/core/event_sink.hpp"
#include "transport/core/overlay.hpp"

namespace tessaline::ble {

// The name the worker thread is given; the system may keep only its first 15 bytes, so logs carry it whole.
inline constexpr std::string_view worker_thread_name = "tessaline-ble-mta";

using DeviceSelection = std::optional<std::string>;

// What the worker's main task is given. The worker owns every radio object it makes; the transport
// reaches it only through these channels.
struct WorkerContext {
  transport::SharedEventSink sink;
  channels::WatchReceiver<DeviceSelection> selection;
  // Clears the user's choice of device, as the transport's clear_device_selection does.
  std::function<void()> clear_selection;
  RetireSignal retire;
  channels::BroadcastSender<BluetoothPairingAction> pairing; // sessions subscribe to it
  std::shared_ptr<transport::OverlayPublisher> overlay;
  // Held by a running session; the coordinator's live-session handle tries it without waiting.
  std::shared_ptr<channels::AsyncLock> session_gate;
  bool manual = false;
  std::shared_ptr<platform::BluetoothRadio> radio;
  std::shared_ptr<const WorkerTime> time;
};

// The worker's main task: runs until the worker is told to retire.
using WorkerBody = std::function<asio::awaitable<void>(WorkerContext)>;

// Everything the worker thread is handed at start.
struct WorkerStart {
  WorkerContext context;
  WorkerBody body;
  // Dropped when the thread is done with the task, which closes the liveness channel.
  channels::WatchSender<bool> liveness;
  channels::OneshotSender<TransportResult<void>> started;
};

// The worker's thread, started by spawn_worker_thread. Released, it waits for a thread whose task
// has ended and lets one that still retires finish on its own, to be joined by the time the process exits.
class WorkerThread {
public:
  explicit WorkerThread(std::thread thread, channels::WatchReceiver<bool> liveness)
      : thread_(std::move(thread)), liveness_(std::move(liveness)) {}
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

private:
  std::thread thread_;
  channels::WatchReceiver<bool> liveness_;
};

// Starts the thread; fails with "could not start Bluetooth worker: <reason>" when the system cannot.
TransportResult<std::unique_ptr<WorkerThread>> spawn_worker_thread(WorkerStart start);

// The thread's body: joins the radio's apartment and runtime, builds the worker's own single-threaded
// runtime, answers `started`, then runs the main task to its end. Every failure is answered before
// the thread ends.
void run_worker_thread(WorkerStart start);

} // namespace tessaline::ble
