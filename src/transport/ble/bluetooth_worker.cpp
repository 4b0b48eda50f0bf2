#include "transport/ble/bluetooth_worker.hpp"

#include <exception>
#include <system_error>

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

} // namespace

WorkerThread::~WorkerThread() {
  if (!thread_.joinable())
    return;
  // A closed liveness channel means the task is over and the thread is only unwinding.
  if (liveness_.poll() == std::optional<bool>(false))
    thread_.join();
  else
    thread_.detach();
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
