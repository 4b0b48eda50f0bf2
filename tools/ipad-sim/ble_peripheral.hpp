#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>

#include "support/result.hpp"

namespace tessaline::ipad_sim {

// Who the simulated iPad is on the radio.
struct BlePeripheralConfig {
  std::uint64_t address = 0xA1B2C3D4E5F6; // 48 bits
  std::uint8_t address_type = 1;          // random, as an iPad advertises
  std::string device_id = "BluetoothLE#BluetoothLE00:00:00:00:00:00-a1:b2:c3:d4:e5:f6";
  // What its compact names carry: the app's 16-byte peer id and the iPad's model identifier.
  std::array<std::uint8_t, 16> peer_id{};
  std::string model = "iPad8,11";
  // The second iPad of "advertise twice": one more address, heard with the same names, that cannot be opened.
  std::uint64_t twin_address = 0xA1B2C3D4E5F7;
  // How often a scanning receiver hears the advertisement and the scan response.
  std::chrono::milliseconds advertising_interval{100};
  // The link's parameters as the radio reports them: 12 × 1.25 ms, no latency, 200 × 10 ms.
  std::uint16_t connection_interval = 12;
  std::uint16_t connection_latency = 0;
  std::uint16_t link_timeout = 200;
  // The name the app gives the receiver in its pairing response.
  std::string pairing_name = "Simulated iPad";
};

// The iPad app's side of the simulated radio (docs/ble-sim.md): listens on a Unix socket, serves the
// app's GATT service to the receiver that connects, and misbehaves when told. Every line it reports
// (what the receiver did, the answer to a command) goes to `report`. Runs on one executor's thread.
class BlePeripheral {
public:
  using Report = std::function<void(std::string)>;
  BlePeripheral(asio::any_io_executor executor, BlePeripheralConfig config, Report report);
  ~BlePeripheral();

  // Binds and listens at `path` (an old socket file there is replaced); accepting starts at once.
  Result<void> listen(const std::filesystem::path& path);
  // One command line of tools/ipad-sim/README.md ("notify control 0c01", "stall", ...); reports
  // "ok <line>" or "error <reason>".
  void command(std::string_view line);
  void stop();

  struct State;

private:
  std::shared_ptr<State> state_;
};

} // namespace tessaline::ipad_sim
