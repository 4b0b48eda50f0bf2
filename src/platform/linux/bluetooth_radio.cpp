#include "platform/bluetooth_radio.hpp"

#include <cstdlib>

#include <pthread.h>

#include "platform/linux/ble_sim_radio.hpp"

namespace tessaline::platform {

// This desktop has no radio of its own: TESSALINE_BLE_SIM names the socket of a simulated peripheral
// (tools/ipad-sim --ble); without it the PC looks like one whose Bluetooth is off.
std::shared_ptr<BluetoothRadio> open_bluetooth_radio() {
  const char* path = std::getenv("TESSALINE_BLE_SIM");
  if (path == nullptr || *path == '\0')
    return linux_os::absent_radio();
  return linux_os::simulated_radio(path);
}

// Linux threads need no apartment or per-thread runtime.
RadioResult<void> join_radio_apartment() { return {}; }
RadioResult<void> initialize_radio_thread() { return {}; }
void uninitialize_radio_thread() {}

void name_current_thread(const std::string& name) {
  // The kernel keeps at most 15 bytes of a thread's name.
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

} // namespace tessaline::platform
