#include "app/startup/wifi_manager_wiring.hpp"

#include <spdlog/spdlog.h>

#include "app/wifi/lab_domain.hpp"
#include "app/wifi/wifi_manager.hpp"
#include "platform/data_protection.hpp"
#include "platform/dns_sd_service.hpp"
#include "support/crypto/random_source.hpp"
#include "wireless/wireless_identity.hpp"

namespace tessaline::startup {

core::WifiManagerFactory wifi_manager_factory(WifiSessionSpawnerFactory make_spawner,
                                              WifiManagerEnvironment environment) {
  return
      [make_spawner = std::move(make_spawner), environment = std::move(environment)](
          const config::Config&, const core::CoordinatorTrust& trust, channels::Sender<core::CoordinatorEvent> events,
          const asio::any_io_executor& executor) -> std::unique_ptr<core::WifiManager> {
        wifi::WifiManagerParts parts;
        parts.trust = trust.store;
        parts.persistent = trust.persistent;
        parts.identity = wireless::identity_of(*trust.store);
        parts.lab = wifi::open_lab_domain(environment.lab_trust);
        parts.spawn_browser = [executor, browsers = environment.browsers](const std::string& service_type) {
          return wireless::spawn_browser(executor, service_type, browsers);
        };
        parts.spawn_session = make_spawner(executor, std::move(events));
        parts.clock = environment.clock;
        return std::make_unique<wifi::WifiManager>(std::move(parts));
      };
}

WifiManagerEnvironment receiver_wifi_environment() {
  WifiManagerEnvironment environment;
  if (auto service = platform::open_dns_sd_service())
    environment.browsers.native = std::make_shared<wireless::NativeRequests>(std::move(*service), system_clock());
  else
    spdlog::info("[wifi] the system's DNS-SD service is unavailable, browsing with multicast DNS only: {}",
                 service.error().message);
  environment.lab_trust = trust::TrustStoreServices{platform::current_user_data_protection(), &crypto::system_random()};
  return environment;
}

} // namespace tessaline::startup
