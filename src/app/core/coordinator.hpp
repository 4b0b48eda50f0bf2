#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <spdlog/logger.h>

#include "app/config/config.hpp"
#include "app/core/coordinator_command.hpp"
#include "app/core/coordinator_event.hpp"
#include "app/core/desktop_shell_services.hpp"
#include "app/core/display_profile_steps.hpp"
#include "app/core/status_record.hpp"
#include "app/core/wifi_manager.hpp"
#include "injector/injector_facilities.hpp"
#include "platform/display_source.hpp"
#include "support/clock.hpp"
#include "support/crypto/random_source.hpp"
#include "support/result.hpp"
#include "transport/core/transport.hpp"
#include "transport/protocol/trust_store.hpp"

namespace tessaline::core {

// The coordinator's clocks. Tests scale them down; the receiver runs with these values.
struct CoordinatorTimings {
  std::chrono::nanoseconds frame{8'333'000};
  std::chrono::nanoseconds fast_tick = std::chrono::milliseconds(30);
  std::chrono::nanoseconds slow_tick = std::chrono::milliseconds(500);
  std::chrono::nanoseconds display_tick = std::chrono::seconds(5);
  std::chrono::nanoseconds commitment_wait = std::chrono::seconds(60);
};

// Makes the cable transport for a multiplexer address ("host:port"); its failure ends the coordinator.
using UsbTransportFactory = std::function<Result<std::shared_ptr<const transport::Transport>>(
    const std::string& multiplexer_address, std::shared_ptr<protocol::TrustStore> trust)>;
// Makes the Bluetooth LE transport around the trust store.
using BluetoothTransportFactory =
    std::function<std::shared_ptr<const transport::Transport>(std::shared_ptr<protocol::TrustStore> trust)>;
// Makes the Wi-Fi manager; `persistent_trust` is false when the trust store lives only for this run. Its events
// go into `events`. None: the receiver runs without Wi-Fi.
using WifiManagerFactory = std::function<std::unique_ptr<WifiManager>(
    const config::Config& config, std::shared_ptr<protocol::TrustStore> trust, bool persistent_trust,
    channels::Sender<CoordinatorEvent> events)>;

// The desktop and the neighbouring subsystems as the coordinator meets them. default_coordinator_services fills
// every member with the receiver's own; tests replace what they watch.
struct CoordinatorServices {
  injector::InjectorFacilities injector;
  std::shared_ptr<spdlog::logger> injector_log;
  std::unique_ptr<platform::DisplaySource> display_source;
  // direct-trust.dat, or why its place is unknown (the coordinator then keeps trust for this run only).
  Result<std::filesystem::path> trust_store_path = fail("trust store path not set");
  // TESSALINE_USBMUXD_ADDRESS, else the default; an invalid address ends the coordinator.
  Result<std::string> multiplexer_address = std::string("127.0.0.1:27015");
  UsbTransportFactory make_usb_transport;
  BluetoothTransportFactory make_bluetooth_transport;
  WifiManagerFactory make_wifi_manager;
  std::unique_ptr<KeyboardClutch> clutch;
  std::unique_ptr<StatusSnapshot> status_snapshot;
  std::unique_ptr<ControlRequestInbox> control_inbox;
  std::unique_ptr<ForegroundDetector> foreground;
  std::unique_ptr<ConfigFiles> config_files;
  // pencil-shortcuts.json, or none when the data folder is unknown.
  std::optional<std::filesystem::path> shortcuts_path;
  // Whether the coordinator watches config.toml for changes (the receiver does; tests of other rules may not).
  bool watch_config_file = true;
  const Clock* clock = nullptr;
  crypto::RandomSource* random = nullptr;
  CoordinatorTimings timings;
};

// The receiver's cable transport: the multiplexer service named by TESSALINE_USBMUXD_ADDRESS (else the default),
// the USB lifecycle as its task, the coordinator's trust store as its trust route.
UsbTransportFactory receiver_usb_transport_factory();

// The receiver's own services: the process desktop, the data folder's files, the platform's displays and key
// state, and the transports that exist so far.
CoordinatorServices default_coordinator_services();

// What the receiver's start-up hands to the input thread.
struct CoordinatorInputs {
  config::Config config;
  std::shared_ptr<SharedStatus> status;
  CommandReceiver commands;
  std::optional<CoordinatorBarrier> barrier; // only on an update restart
  PowerSessionReceiver power_session;
};

// The coordinator: runs until Shutdown (then success) or a start-up failure (then that error).
asio::awaitable<Result<void>> run_coordinator(CoordinatorInputs inputs, CoordinatorServices services);

// The input thread's body: builds the runtime (a pool of worker threads with timers and I/O), runs the coordinator
// on it to its end and returns its result.
Result<void> run_input_thread(CoordinatorInputs inputs, CoordinatorServices services);

} // namespace tessaline::core
