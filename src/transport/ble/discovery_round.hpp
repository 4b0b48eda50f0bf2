#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>

#include <asio/awaitable.hpp>

#include "platform/bluetooth_radio.hpp"
#include "transport/ble/device_choice.hpp"
#include "transport/ble/gatt_session.hpp"

namespace tessaline::ble {

inline constexpr std::chrono::milliseconds discovery_tick{40};
inline constexpr std::chrono::milliseconds device_list_period{500};

inline constexpr std::string_view watcher_stopped_text =
    "Bluetooth discovery stopped unexpectedly; check that Bluetooth is enabled";
inline constexpr std::string_view sighting_channel_closed_text = "Bluetooth discovery callback channel closed";
inline constexpr std::string_view selector_closed_text = "Bluetooth device selector closed";

// What the worker keeps from one round to the next.
struct DiscoveryMemory {
  std::set<std::string> skipped_keys; // devices whose saved trust the iPad rejected: never chosen automatically
  WakeCounters counters;
};

// "ble-id:" and the device's system identifier, trimmed and in lower case.
TransportResult<std::string> stable_identity(const platform::BluetoothLeDevice& device);

// One round: an active scan with a fresh device table. Every 40 ms stale devices are dropped, the device list goes
// to the coordinator when 500 ms passed since it last did, and a device is chosen if one is. Ends with the chosen
// device, with nothing when the worker retires, or with the error that stopped the scan.
asio::awaitable<TransportResult<std::optional<ChosenCandidate>>>
run_discovery_round(WorkerContext& context, const WorkerServices& services, DiscoveryMemory& memory);

} // namespace tessaline::ble
