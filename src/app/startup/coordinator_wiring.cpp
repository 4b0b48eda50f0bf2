/*
 * Gathers everything the coordinator runs on into one struct. Some services are built at once,
 * such as the injector, the clutch and the foreground detector. The trust store, the transports
 * and the Wi-Fi manager are stored as callables instead, because they need something that exists
 * only later: opened trust, wireless identities, or the coordinator's executor and event channel.
 * One clock is shared by the timed services, so it is set before any of them is built.
 */
#include "app/startup/coordinator_wiring.hpp"

#include <cstdlib>
#include <optional>

#include <spdlog/spdlog.h>

#include "app/shell/foreground_app.hpp"
#include "app/shell/pencil_shortcuts_file.hpp"
#include "app/startup/bluetooth_wiring.hpp"
#include "app/startup/desktop_input_readiness.hpp"
#include "app/startup/keyboard_draw_clutch.hpp"
#include "app/startup/locked_config_files.hpp"
#include "app/startup/pencil_shortcut_services.hpp"
#include "app/startup/shell_adapters.hpp"
#include "app/startup/stand_ins.hpp"
#include "app/startup/wifi_manager_wiring.hpp"
#include "app/trust/file_trust_store.hpp"
#include "app/wifi/wifi_session_spawner.hpp"
#include "platform/data_directory.hpp"
#include "platform/desktop_session.hpp"
#include "platform/foreground_window.hpp"
#include "transport/protocol/memory_trust_store.hpp"
#include "transport/usb/service_address.hpp"

namespace tessaline::startup {

std::string multiplexer_address_from_environment() {
  // getenv needs a terminated name, and the temporary string lives until the call has returned.
  // The result points into the environment, so the function returns a copy of it as a string.
  const char* address = std::getenv(std::string(usb::usbmuxd_address_variable).c_str());
  if (address != nullptr && *address != '\0')
    return address;
  return std::string(usb::default_usbmuxd_address);
}

Result<core::CoordinatorTrust> open_coordinator_trust(const Result<std::filesystem::path>& path,
                                                      crypto::RandomSource& random) {
  // The flag next to the store says whether its trust outlasts this run: true here, false for the
  // memory store below. Only an unknown path leads to the memory store; a known path whose store
  // cannot be opened leaves through TRY.
  if (path)
    return core::CoordinatorTrust{TRY(trust::open_trust_store_at(*path)), true};
  spdlog::warn("[trust] persistent Bluetooth trust is unavailable; USB remains active and Bluetooth trust will "
               "last only for this run: {}",
               path.error().message);
  return core::CoordinatorTrust{TRY(protocol::MemoryTrustStore::create(random)), false};
}

std::vector<usb::UsbTrustRoute> usb_trust_routes(std::span<const core::WirelessTrustIdentity> identities) {
  std::vector<usb::UsbTrustRoute> routes;
  // Two identities, the first production and the second lab, give two routes with modes 0 and 1;
  // an empty span gives no routes.
  for (const auto& identity : identities)
    routes.push_back(
        usb::UsbTrustRoute{identity.store, identity.signing_key, identity.lab ? std::uint8_t{1} : std::uint8_t{0}});
  return routes;
}

core::UsbTransportFactory usb_transport_factory(usb::UsbLifecycleOptions options) {
  // The options are captured by value because the factory is called after this function has
  // returned.
  return [options](const std::string& multiplexer_address, std::span<const core::WirelessTrustIdentity> identities)
             -> Result<std::shared_ptr<const transport::Transport>> {
    auto made = usb::make_usb_transport(multiplexer_address, options);
    if (!made)
      return std::unexpected(made.error().to_error());
    (*made)->set_trust_routes(usb_trust_routes(identities));
    // The routes are set before this conversion, since the caller receives a pointer to const and
    // gets a transport that already knows its trust.
    return std::shared_ptr<const transport::Transport>(std::move(*made));
  };
}

core::CoordinatorServices receiver_coordinator_services() {
  core::CoordinatorServices services;
  // One desktop object serves both the injector and the clutch below.
  auto desktop = platform::process_desktop();
  services.injector = injector::make_injector_facilities(desktop);
  services.injector_log = spdlog::default_logger();
  services.display_source = platform::make_display_source();
  // The path is worked out now and kept as a result. If it is unknown, that failure is dealt with
  // only when the coordinator opens the trust store.
  services.open_trust_store = [path = trust::trust_store_path(trust::production_trust_file)] {
    return open_coordinator_trust(path, crypto::system_random());
  };
  services.multiplexer_address = multiplexer_address_from_environment();
  // Must stay ahead of the services below, which copy this pointer or dereference it.
  services.clock = &system_clock();
  // The cable's polling and limits run on the coordinator's clock, so both keep one time.
  usb::UsbLifecycleOptions usb_options;
  usb_options.clock = services.clock;
  services.make_usb_transport = usb_transport_factory(usb_options);
  // Waits for opened trust, because the session and the worker both need its store.
  services.make_bluetooth_transport = [](const core::CoordinatorTrust& trust) { return bluetooth_transport(trust); };
  // Sessions run on the coordinator's runtime and report into its event channel.
  services.make_wifi_manager = wifi_manager_factory(
      [](const asio::any_io_executor& executor, channels::Sender<core::CoordinatorEvent> events) {
        return wifi::make_wifi_session_spawner(executor, std::move(events));
      },
      receiver_wifi_environment());
  // The query looks up the foreground window each time it is called, so its answer follows the
  // window in front at that moment.
  services.clutch = keyboard_draw_clutch(shell::desktop_clutch_facilities(
      desktop, [] { return shell::settings_recording_shortcut(platform::foreground_window()); }));
  services.input_readiness = desktop_input_readiness(*services.clock, [] { return platform::is_input_desktop(); });
  services.status_snapshot = shell_status_file(*services.clock);
  services.control_inbox = shell_control_inbox(*services.clock);
  services.foreground = desktop_foreground();
  services.config_files = locked_config_files();
  services.shortcut_source = pencil_shortcut_source(shell::shortcuts_file_path());
  services.gesture_matcher = scenario_gesture_matcher();
  services.random = &crypto::system_random();
  return services;
}

} // namespace tessaline::startup
