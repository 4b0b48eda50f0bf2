#include <cstdlib>

#include "app/core/coordinator.hpp"
#include "app/core/coordinator_stand_ins.hpp"
#include "app/trust/file_trust_store.hpp"
#include "platform/data_directory.hpp"
#include "platform/key_state.hpp"
#include "transport/usb/usb_lifecycle.hpp"

namespace tessaline::core {

UsbTransportFactory receiver_usb_transport_factory() {
  return [](const std::string&,
            std::shared_ptr<protocol::TrustStore> trust) -> Result<std::shared_ptr<const transport::Transport>> {
    // The cable reads TESSALINE_USBMUXD_ADDRESS itself; an invalid address fails here and ends the start-up.
    auto made = usb::make_usb_transport();
    if (!made)
      return std::unexpected(made.error().to_error());
    std::optional<std::array<std::uint8_t, 32>> signing_key;
    if (auto* file = dynamic_cast<trust::FileTrustStore*>(trust.get())) {
      if (auto identity = file->wireless_identity())
        signing_key = identity->public_key();
    }
    (*made)->set_trust_routes({usb::UsbTrustRoute{std::move(trust), signing_key, 0}});
    return std::shared_ptr<const transport::Transport>(std::move(*made));
  };
}

CoordinatorServices default_coordinator_services() {
  CoordinatorServices services;
  auto desktop = platform::process_desktop();
  services.injector = injector::make_injector_facilities(desktop);
  services.display_source = platform::make_display_source();
  services.trust_store_path = trust::trust_store_path(trust::production_trust_file);
  if (const char* address = std::getenv("TESSALINE_USBMUXD_ADDRESS"); address != nullptr && *address != '\0')
    services.multiplexer_address = std::string(address);
  services.make_usb_transport = receiver_usb_transport_factory();
  services.make_bluetooth_transport = [](std::shared_ptr<protocol::TrustStore>) {
    return no_radio_bluetooth_transport();
  };
  services.make_wifi_manager = [](const config::Config&, std::shared_ptr<protocol::TrustStore>, bool,
                                  channels::Sender<CoordinatorEvent>) { return idle_wifi_manager(); };
  services.clutch = key_state_clutch(platform::make_key_state(desktop));
  services.status_snapshot = std::make_unique<MemoryStatusSnapshot>();
  services.control_inbox = empty_control_inbox();
  services.foreground = unknown_foreground();
  services.config_files = locked_config_files();
  if (auto folder = platform::data_directory())
    services.shortcuts_path = *folder / "pencil-shortcuts.json";
  return services;
}

} // namespace tessaline::core
