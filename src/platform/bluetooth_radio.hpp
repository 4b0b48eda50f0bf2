#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessaline::platform {

// A failed radio call: the HRESULT-style code and the system's text for it.
struct RadioError {
  std::uint32_t code = 0;
  std::string text;
  bool operator==(const RadioError&) const = default;
};

template <typename T> using RadioResult = std::expected<T, RadioError>;

// The device is not available: the radio is off or absent.
inline constexpr std::uint32_t radio_unavailable_code = 0x800710DF;
// The device is busy: a write could not be started now.
inline constexpr std::uint32_t radio_busy_code = 0x800700AA;
// The operation was cancelled.
inline constexpr std::uint32_t radio_cancelled_code = 0x800704C7;
// The link to the device was lost while the operation ran.
inline constexpr std::uint32_t radio_link_lost_code = 0x8007048F;
// A call the object cannot take now (a second completion handler, say).
inline constexpr std::uint32_t radio_illegal_call_code = 0x8000000E;
// The object was closed.
inline constexpr std::uint32_t radio_closed_code = 0x80000013;
// The device answered with something that could not be read.
inline constexpr std::uint32_t radio_bad_data_code = 0x8007000D;
// The system has no such facility (an older system without it, say).
inline constexpr std::uint32_t radio_no_interface_code = 0x80004002;

using BluetoothUuid = std::array<std::uint8_t, 16>;
using EventToken = std::uint64_t;

// One asynchronous radio call in flight. Its completion handler runs once, on a radio thread, with
// the outcome; a cancelled operation completes with radio_cancelled_code or not at all. Releasing
// the object releases the handler, whether it ran or not.
template <typename T> class RadioOperation {
public:
  virtual ~RadioOperation() = default;
  // Fails when a handler is already registered; the operation is left running then.
  virtual RadioResult<void> set_completed(std::function<void(RadioResult<T>)> handler) = 0;
  virtual RadioResult<void> cancel() = 0;
};

template <typename T> using RadioOperationPtr = std::unique_ptr<RadioOperation<T>>;

enum class GattCommunicationStatus : std::uint8_t {
  success = 0,
  unreachable = 1,
  protocol_error = 2,
  access_denied = 3
};
enum class GattWriteOption : std::uint8_t { with_response = 0, without_response = 1 };
enum class BluetoothConnectionStatus : std::uint8_t { disconnected = 0, connected = 1 };
enum class WatcherStatus : std::uint8_t { created = 0, started = 1, stopping = 2, stopped = 3, aborted = 4 };

struct GattWriteResult {
  GattCommunicationStatus status = GattCommunicationStatus::success;
  std::optional<std::uint8_t> protocol_error; // the ATT error code when the peer refused
  bool operator==(const GattWriteResult&) const = default;
};

class GattDescriptor {
public:
  virtual ~GattDescriptor() = default;
  virtual BluetoothUuid uuid() const = 0;
  virtual RadioResult<RadioOperationPtr<GattWriteResult>> write_value(std::span<const std::uint8_t> value) = 0;
};

template <typename T> struct GattListResult {
  GattCommunicationStatus status = GattCommunicationStatus::success;
  std::vector<std::shared_ptr<T>> items;
};

class GattCharacteristic {
public:
  virtual ~GattCharacteristic() = default;
  virtual BluetoothUuid uuid() const = 0;
  // Discovery always asks the device, never a cache.
  virtual RadioResult<RadioOperationPtr<GattListResult<GattDescriptor>>> descriptors_for_uuid(BluetoothUuid uuid) = 0;
  // A write the radio cannot start now is refused at once (radio_busy_code, say).
  virtual RadioResult<RadioOperationPtr<GattWriteResult>> write_value(std::span<const std::uint8_t> value,
                                                                      GattWriteOption option) = 0;
  // The handler runs on a radio thread with each notified value, or with the error that kept a
  // value from being read.
  virtual RadioResult<EventToken>
  add_value_changed(std::function<void(RadioResult<std::vector<std::uint8_t>>)> handler) = 0;
  virtual RadioResult<void> remove_value_changed(EventToken token) = 0;
};

class GattService {
public:
  virtual ~GattService() = default;
  virtual BluetoothUuid uuid() const = 0;
  virtual RadioResult<RadioOperationPtr<GattListResult<GattCharacteristic>>>
  characteristics_for_uuid(BluetoothUuid uuid) = 0;
  virtual RadioResult<void> close() = 0;
};

// The link's parameters in the radio's units: the interval in steps of 1.25 ms, the supervision
// timeout in steps of 10 ms. A value the radio could not read is absent.
struct ConnectionParameters {
  std::optional<std::uint16_t> interval;
  std::optional<std::uint16_t> latency;
  std::optional<std::uint16_t> link_timeout;
};

// The system's standing request for other connection parameters on one device; releasing it withdraws the
// request.
enum class PreferredConnectionStatus : std::uint8_t {
  unspecified = 0,
  success = 1,
  device_not_available = 2,
  access_denied = 3
};

class PreferredConnectionRequest {
public:
  virtual ~PreferredConnectionRequest() = default;
  virtual RadioResult<PreferredConnectionStatus> status() const = 0;
};

class BluetoothLeDevice {
public:
  virtual ~BluetoothLeDevice() = default;
  // The stable system identifier of the device.
  virtual RadioResult<std::string> device_id() const = 0;
  virtual RadioResult<BluetoothConnectionStatus> connection_status() const = 0;
  virtual RadioResult<ConnectionParameters> connection_parameters() const = 0;
  virtual RadioResult<EventToken> add_connection_status_changed(std::function<void()> handler) = 0;
  virtual RadioResult<void> remove_connection_status_changed(EventToken token) = 0;
  // Discovery always asks the device, never a cache.
  virtual RadioResult<RadioOperationPtr<GattListResult<GattService>>> services_for_uuid(BluetoothUuid uuid) = 0;
  virtual RadioResult<void> close() = 0;
  // Asks the system for connection parameters that favour throughput, for as long as the request is held. A
  // radio without the facility fails with radio_no_interface_code.
  virtual RadioResult<std::shared_ptr<PreferredConnectionRequest>> request_throughput_connection() {
    return std::unexpected(RadioError{radio_no_interface_code, "No such interface supported"});
  }
};

struct AdvertisementSighting {
  std::uint64_t address = 0;           // 48 bits
  std::uint8_t address_type = 2;       // public 0, random 1, unspecified 2
  std::uint8_t advertisement_type = 0; // scan response 4
  std::optional<std::int16_t> rssi;
  std::string local_name;
  std::vector<BluetoothUuid> service_uuids;
  bool operator==(const AdvertisementSighting&) const = default;
};

class AdvertisementWatcher {
public:
  virtual ~AdvertisementWatcher() = default;
  virtual RadioResult<WatcherStatus> status() const = 0;
  virtual RadioResult<void> start() = 0;
  virtual RadioResult<void> stop() = 0;
};

struct WatcherHandlers {
  std::function<void(AdvertisementSighting)> received; // on a radio thread
  std::function<void(RadioError)> stopped;             // on a radio thread; code 0 when stopped on request
};

// The Bluetooth LE radio of this PC. Every object it hands out may be used from any thread.
class BluetoothRadio {
public:
  virtual ~BluetoothRadio() = default;
  // An active scan, not yet started.
  virtual RadioResult<std::unique_ptr<AdvertisementWatcher>> create_watcher(WatcherHandlers handlers) = 0;
  virtual RadioResult<RadioOperationPtr<std::shared_ptr<BluetoothLeDevice>>>
  device_from_address(std::uint64_t address, std::uint8_t address_type) = 0;
};

// This PC's radio; one without hardware answers every call with radio_unavailable_code.
std::shared_ptr<BluetoothRadio> open_bluetooth_radio();

// The worker thread's share of the system's threading model for the radio: joining the process-wide
// apartment happens once (its outcome is kept for the process), the per-thread runtime on every
// worker thread.
RadioResult<void> join_radio_apartment();
RadioResult<void> initialize_radio_thread();
void uninitialize_radio_thread();

// Names the calling thread for debuggers and the process list; the system may cut it short.
void name_current_thread(const std::string& name);

} // namespace tessaline::platform
