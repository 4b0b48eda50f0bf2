#include "transport/ble/connection_parameters.hpp"

#include <spdlog/spdlog.h>

namespace tessaline::ble {

void log_connection_parameters(const platform::BluetoothLeDevice& device) {
  auto parameters = device.connection_parameters();
  if (!parameters) {
    spdlog::warn("[bluetooth] connection parameters unavailable: {}", parameters.error().text);
    return;
  }
  if (!parameters->interval || !parameters->latency || !parameters->link_timeout) {
    spdlog::warn("[bluetooth] Windows exposed connection parameters but could not read them");
    return;
  }
  spdlog::info("[bluetooth] connection parameters: interval={:.2f} ms, latency={}, timeout={} ms",
               *parameters->interval * 1.25, *parameters->latency,
               static_cast<unsigned>(*parameters->link_timeout) * 10);
}

} // namespace tessaline::ble
