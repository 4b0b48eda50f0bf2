#pragma once

#include <chrono>
#include <cstdint>

#include <asio/awaitable.hpp>

#include "transport/ble/bluetooth_worker.hpp"

namespace tessaline::ble {

// The delay after the given number of failures in a row before this one: 1, 2, 4, then 8 s.
std::chrono::seconds retry_delay(std::uint32_t earlier_failures);

// The worker's main task: discovery rounds, each started afresh after a failure with the back-off
// above, until the worker is told to retire.
asio::awaitable<void> run_bluetooth_worker(WorkerContext context);

// One round: an active scan that lasts until the worker retires (success) or the scan fails.
asio::awaitable<TransportResult<void>> run_discovery_round(WorkerContext& context);

} // namespace tessaline::ble
