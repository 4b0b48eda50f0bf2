/*
 * Builds the Bluetooth transport from this PC's radio and a worker, giving the GATT session and
 * the worker the same trust store so that both work from one record of trusted devices.
 */
#include "app/startup/bluetooth_wiring.hpp"

#include "platform/bluetooth_radio.hpp"
#include "transport/ble/bluetooth_gatt_session.hpp"
#include "transport/ble/bluetooth_transport.hpp"
#include "transport/ble/session_authenticator.hpp"
#include "transport/ble/worker_loop.hpp"

namespace tessaline::startup {

std::shared_ptr<const transport::Transport> bluetooth_transport(const core::CoordinatorTrust& trust) {
  // Built first because the worker takes the session over by move.
  auto session = ble::make_bluetooth_gatt_session(std::make_shared<ble::BluetoothSessionAuthenticator>(), trust.store);
  return std::make_shared<const ble::BluetoothTransport>(platform::open_bluetooth_radio(),
                                                         ble::bluetooth_worker({trust.store, std::move(session)}));
}

} // namespace tessaline::startup
