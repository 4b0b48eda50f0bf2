#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "platform/bluetooth_radio.hpp"
#include "support/channels/queue.hpp"
#include "transport/ble/ble_errors.hpp"
#include "transport/ble/retire_signal.hpp"
#include "transport/ble/session_input.hpp"
#include "transport/ble/worker_time.hpp"

namespace tessaline::ble {

// The app's two characteristics; they share the service's last 96 bits.
inline constexpr platform::BluetoothUuid event_characteristic_uuid = {0x7F, 0x3A, 0x00, 0x04, 0x6C, 0x1B, 0x4C, 0x8D,
                                                                      0x9E, 0x2A, 0x11, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4};
inline constexpr platform::BluetoothUuid control_characteristic_uuid = {0x7F, 0x3A, 0x00, 0x05, 0x6C, 0x1B, 0x4C, 0x8D,
                                                                        0x9E, 0x2A, 0x11, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4};
// The standard Client Characteristic Configuration descriptor, 00002902-0000-1000-8000-00805F9B34FB.
inline constexpr platform::BluetoothUuid notification_descriptor_uuid = {
    0x00, 0x00, 0x29, 0x02, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

// The event characteristic's input queue holds this many values before the session must reconnect.
inline constexpr std::size_t event_input_capacity = 32;

inline constexpr std::string_view service_not_found_text =
    "Tessaline Bluetooth service was not found on the selected device";

// One characteristic whose notifications the session receives.
struct NotifySubscription {
  std::string_view name; // "event" or "control", as messages name it
  std::shared_ptr<platform::GattCharacteristic> characteristic;
  std::shared_ptr<platform::GattDescriptor> descriptor; // empty until prepared
  std::optional<platform::EventToken> value_changed;
};

// Everything a session holds of its device, from set-up until teardown.
struct GattLink {
  NotifySubscription event{"event", {}, {}, {}};
  NotifySubscription control{"control", {}, {}, {}};
  std::optional<platform::EventToken> connection_status;
  std::shared_ptr<platform::BluetoothLeDevice> device;
  std::shared_ptr<platform::GattService> service;
  std::string peer_identity; // "ble-id:" and the device's identifier in lower case
  // Held for the life of the link: releasing it withdraws the request for throughput-friendly parameters.
  std::shared_ptr<platform::PreferredConnectionRequest> preferred_connection;
};

// Where the radio's handlers post what they hear: the event characteristic's values to the bounded input queue,
// everything else (control values, disconnection, problems) to the unbounded control channel.
struct GattLinkSenders {
  ControlSender control;
  channels::Sender<std::vector<std::uint8_t>> input;
};

// The address and type as the device's advertisement gave them.
struct GattLinkTarget {
  std::uint64_t address = 0;
  std::uint8_t address_type = 2;
};

// Opens the device and finds the app's service, both characteristics and their notification descriptors, each
// exactly once and never from a cache; then subscribes both (0 to each, the handlers, 1 to each, the event
// characteristic first at every stage); then asks for throughput-friendly connection parameters, which a radio
// without that facility only warns about. A failure says which step failed and leaves nothing registered.
asio::awaitable<TransportResult<GattLink>> open_gatt_link(platform::BluetoothRadio& radio, GattLinkTarget target,
                                                          const RetireSignal& stop, const WorkerTime& time,
                                                          GattLinkSenders senders);

// Switches notifications off on both descriptors, waiting at most 300 ms (less when the retire deadline is
// nearer), then releases the link. It never fails.
asio::awaitable<void> unsubscribe_notifications(GattLink& link, const RetireSignal& stop, const WorkerTime& time);

// Releases every registration and object of the link, in order, ignoring errors: the value-changed handlers with
// their characteristics and descriptors, the connection-status handler, the service and the device.
void release_gatt_link(GattLink& link);

} // namespace tessaline::ble
