#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <asio/any_io_executor.hpp>
#include <spdlog/logger.h>

#include "app/config/config.hpp"
#include "app/core/coordinator_event.hpp"
#include "app/core/desktop_shell_services.hpp"
#include "app/core/display_profile_steps.hpp"
#include "app/core/shortcut_tracker.hpp"
#include "app/core/wifi_manager.hpp"
#include "injector/injector_facilities.hpp"
#include "platform/display_source.hpp"
#include "support/channels/queue.hpp"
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
  // While samples arrive, how late a tick may be taken: it rides the next sample's pass instead of waking the loop
  // on its own (more than the gap between two samples of a slow Pencil, 120 per second).
  std::chrono::nanoseconds tick_slack = std::chrono::milliseconds(10);
  std::chrono::nanoseconds commitment_wait = std::chrono::seconds(60);
};

// The trust every link shares: one store and whether it outlives this run. The links that sign make their
// identity from the store's own signing seed.
struct CoordinatorTrust {
  std::shared_ptr<protocol::TrustStore> store;
  bool persistent = false; // false: trust lasts only for this run
};

// Opens the trust store; its failure ends the coordinator.
using TrustStoreOpener = std::function<Result<CoordinatorTrust>()>;
// Makes the cable transport for a multiplexer address ("host:port") around the trust of every Wi-Fi environment
// (production first), for the cable's trust exchange; its failure ends the coordinator.
using UsbTransportFactory = std::function<Result<std::shared_ptr<const transport::Transport>>(
    const std::string& multiplexer_address, std::span<const WirelessTrustIdentity> identities)>;
// Makes the Bluetooth LE transport around the trust.
using BluetoothTransportFactory =
    std::function<std::shared_ptr<const transport::Transport>(const CoordinatorTrust& trust)>;
// Makes the Wi-Fi manager around the trust; its tasks run on `executor` (the coordinator's) and its sessions'
// events go into `events`.
using WifiManagerFactory = std::function<std::unique_ptr<WifiManager>(
    const config::Config& config, const CoordinatorTrust& trust, channels::Sender<CoordinatorEvent> events,
    const asio::any_io_executor& executor)>;

// The desktop and the neighbouring subsystems as the coordinator meets them. The receiver's start-up fills every
// member with the real ones and tests with fakes; the coordinator refuses to start while one is missing.
struct CoordinatorServices {
  injector::InjectorFacilities injector;
  std::shared_ptr<spdlog::logger> injector_log;
  std::unique_ptr<platform::DisplaySource> display_source;
  TrustStoreOpener open_trust_store;
  // Where the multiplexer service listens ("host:port"); an invalid address ends the coordinator.
  std::string multiplexer_address;
  UsbTransportFactory make_usb_transport;
  BluetoothTransportFactory make_bluetooth_transport;
  WifiManagerFactory make_wifi_manager;
  std::unique_ptr<KeyboardClutch> clutch;
  std::unique_ptr<InputReadiness> input_readiness;
  std::unique_ptr<StatusSnapshot> status_snapshot;
  std::unique_ptr<ControlRequestInbox> control_inbox;
  std::unique_ptr<ForegroundDetector> foreground;
  std::unique_ptr<ConfigFiles> config_files;
  std::unique_ptr<ShortcutSource> shortcut_source;
  std::unique_ptr<GestureMatcher> gesture_matcher;
  // Whether the coordinator watches config.toml for changes (the receiver does; tests of other rules may not).
  bool watch_config_file = true;
  const Clock* clock = nullptr;
  crypto::RandomSource* random = nullptr;
  CoordinatorTimings timings;
};

// Fails with "coordinator service not set: <member>" for the first member left empty, in declaration order.
Result<void> check_coordinator_services(const CoordinatorServices& services);

} // namespace tessaline::core
