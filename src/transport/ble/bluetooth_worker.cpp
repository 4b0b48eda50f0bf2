#include "transport/ble/bluetooth_worker.hpp"

#include <exception>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <spdlog/spdlog.h>

namespace tessaline::ble {

namespace {

transport::TransportError failure(std::string text) { return transport::TransportError::other(std::move(text)); }

// The apartment is joined once per process and never left; every later worker reads the same outcome.
const platform::RadioResult<void>& process_apartment() {
  static const platform::RadioResult<void> joined = platform::join_radio_apartment();
  return joined;
}

bool has_ended(channels::WatchReceiver<bool>& liveness) { return liveness.poll() == std::optional<bool>(false); }

// Workers released while still retiring. They are joined when the process exits, before the logging
// registry they write to is torn down; a detached thread would log into freed memory at exit.
class RetiringWorkers {
public:
  void keep(std::thread thread, channels::WatchReceiver<bool> liveness) {
    const std::lock_guard lock(mutex_);
    std::erase_if(workers_, [](Worker& worker) {
      if (!has_ended(worker.liveness))
        return false;
      worker.thread.join();
      return true;
    });
    workers_.push_back(Worker{std::move(thread), std::move(liveness)});
  }

  ~RetiringWorkers() {
    const std::lock_guard lock(mutex_);
    for (Worker& worker : workers_)
      if (worker.thread.joinable())
        worker.thread.join();
  }

private:
  struct Worker {
    std::thread thread;
    channels::WatchReceiver<bool> liveness;
  };
  std::mutex mutex_;
  std::vector<Worker> workers_;
};

RetiringWorkers& retiring_workers() {
  // The registry is made first so that it is destroyed after the workers are joined.
  spdlog::default_logger_raw();
  static RetiringWorkers workers;
  return workers;
}

} // namespace

WorkerThread::~WorkerThread() {
  if (!thread_.joinable())
    return;
  // A closed liveness channel means the task is over and the thread is only unwinding.
  if (has_ended(liveness_))
    thread_.join();
  else
    retiring_workers().keep(std::move(thread_), std::move(liveness_));
}

TransportResult<std::unique_ptr<WorkerThread>> spawn_worker_thread(WorkerStart start) {
  channels::WatchReceiver<bool> liveness = start.liveness.subscribe();
  try {
    std::thread thread(run_worker_thread, std::move(start));
    return std::make_unique<WorkerThread>(std::move(thread), std::move(liveness));
  } catch (const std::system_error& error) {
    return std::unexpected(failure("could not start Bluetooth worker: " + error.code().message()));
  }
}

void run_worker_thread(WorkerStart start) {
  platform::name_current_thread(std::string(worker_thread_name));
  spdlog::debug("[bluetooth] worker thread {} started", worker_thread_name);
  if (const auto& apartment = process_apartment(); !apartment) {
    start.started.send(
        std::unexpected(failure("could not initialize the Bluetooth worker: " + apartment.error().text)));
    return;
  }
  if (auto initialized = platform::initialize_radio_thread(); !initialized) {
    start.started.send(
        std::unexpected(failure("could not initialize the Bluetooth worker: " + initialized.error().text)));
    return;
  }
  {
    std::optional<asio::io_context> runtime;
    try {
      runtime.emplace(1);
    } catch (const std::exception& error) {
      start.started.send(
          std::unexpected(failure(std::string("could not initialize the Bluetooth runtime: ") + error.what())));
      platform::uninitialize_radio_thread();
      return;
    }
    start.started.send(TransportResult<void>{});
    asio::co_spawn(*runtime, start.body(std::move(start.context)), [](std::exception_ptr thrown) {
      if (!thrown)
        return;
      try {
        std::rethrow_exception(thrown);
      } catch (const std::exception& error) {
        spdlog::error("[bluetooth] worker task failed: {}", error.what());
      } catch (...) {
        spdlog::error("[bluetooth] worker task failed");
      }
    });
    runtime->run();
  }
  platform::uninitialize_radio_thread();
  spdlog::debug("[bluetooth] worker thread {} ended", worker_thread_name);
  // `start.liveness` goes with this frame: the transport sees the worker ended.
}

} // namespace tessaline::ble
