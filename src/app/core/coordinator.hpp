#pragma once

#include <optional>

#include <asio/awaitable.hpp>

#include "app/config/config.hpp"
#include "app/core/coordinator_command.hpp"
#include "app/core/coordinator_services.hpp"
#include "app/records/status_record.hpp"
#include "support/result.hpp"

namespace tessaline::core {

// What the receiver's start-up hands to the input thread.
struct CoordinatorInputs {
  config::Config config;
  std::shared_ptr<records::SharedStatus> status;
  CommandReceiver commands;
  std::optional<CoordinatorBarrier> barrier; // only on an update restart
  PowerSessionReceiver power_session;
};

// The coordinator: runs until Shutdown (then success) or a start-up failure (then that error). A service left
// unset fails it before anything starts.
asio::awaitable<Result<void>> run_coordinator(CoordinatorInputs inputs, CoordinatorServices services);

// The input thread's body: builds the runtime (a pool of worker threads with timers and I/O), runs the coordinator
// on it to its end and returns its result.
Result<void> run_input_thread(CoordinatorInputs inputs, CoordinatorServices services);

} // namespace tessaline::core
