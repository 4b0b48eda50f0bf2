#pragma once

#include <functional>
#include <memory>

#include <asio/any_io_executor.hpp>

#include "app/core/coordinator_services.hpp"
#include "app/core/wifi_session_messages.hpp"
#include "app/trust/file_trust_store.hpp"
#include "support/clock.hpp"
#include "wireless/dns_sd_browser_task.hpp"
#include "wireless/wifi_session_start.hpp"

namespace tessaline::startup {

// Makes the session spawner for the coordinator's event channel, on the runtime the coordinator runs on.
using WifiSessionSpawnerFactory = std::function<wireless::WifiSessionSpawner(
    const asio::any_io_executor& executor, channels::Sender<core::CoordinatorEvent> events)>;

// What the real manager is built from besides the coordinator's trust: the network and DNS-SD service its
// browsers use, the lab trust file's protection, and the clock of its holds.
struct WifiManagerEnvironment {
  wireless::BrowserEnvironment browsers;
  trust::TrustStoreServices lab_trust;
  const Clock* clock = &system_clock();
};

// The receiver's Wi-Fi manager: production trust and identity from the coordinator, the lab domain when
// direct-trust-lab.dat loads with an identity (never created here), a browser per domain on the coordinator's
// runtime, and sessions started through the spawner made for the coordinator's events.
core::WifiManagerFactory wifi_manager_factory(WifiSessionSpawnerFactory make_spawner,
                                              WifiManagerEnvironment environment);

// This machine's network interfaces, its DNS-SD service when one answers (else only our own multicast browsers
// run), the user's data protection and the system clock.
WifiManagerEnvironment receiver_wifi_environment();

} // namespace tessaline::startup
