#pragma once

#include <chrono>
#include <cstdint>

#include <asio/awaitable.hpp>

#include "transport/ble/bluetooth_worker.hpp"
#include "transport/ble/gatt_session.hpp"

namespace tessaline::ble {

// A session that lasted this long counts as a good one: the back-off starts again from 1 s after it.
inline constexpr std::chrono::seconds long_session{30};

// The delay after the given number of failures in a row before this one: 1, 2, 4, then 8 s.
std::chrono::seconds retry_delay(std::uint32_t earlier_failures);

// The worker's main task: discovery rounds and, for each device chosen, a GATT session; after a failure of either
// the next round waits out the back-off. Ends only when the worker is told to retire.
asio::awaitable<void> run_bluetooth_worker(WorkerContext context, WorkerServices services);

// The worker body the transport starts, around these services.
WorkerBody bluetooth_worker(WorkerServices services);

} // namespace tessaline::ble
