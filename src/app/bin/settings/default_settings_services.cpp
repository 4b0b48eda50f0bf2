#include <thread>

#include <spdlog/spdlog.h>

#include "app/bin/settings/backend_status.hpp"
#include "app/bin/settings/native_backend.hpp"
#include "app/bin/settings/native_dialogs.hpp"
#include "app/bin/settings/settings_logging.hpp"
#include "app/bin/settings/settings_main.hpp"
#include "app/bin/settings/settings_window.hpp"
#include "app/bin/settings/single_instance.hpp"
#include "app/bin/settings/webview_page_host.hpp"
#include "app/settings/page_host/page_assets.hpp"
#include "app/update/startup_arguments.hpp"
#include "app/update/startup_gate.hpp"
#include "app/version/product_version.hpp"
#include "injector/dpi_awareness_setup.hpp"
#include "platform/dpi_awareness.hpp"
#include "platform/install_facts.hpp"
#include "support/stop_signal.hpp"

namespace tessaline::settings_app {
namespace {

Result<void> settings_update_gate(std::span<const std::string> arguments) {
  static const files::Sleeper sleeper = wait_on_system_clock;
  const auto facts = platform::make_install_facts();
  const auto services =
      update::startup_gate_services(facts->package_identity(), std::string(version::product_version()),
                                    update::JournalTiming{system_clock(), sleeper});
  // The settings window is never an updater's successor: restart arguments are refused.
  TRY(update::check_update_startup(update::collect_startup_arguments(arguments), false, services));
  return {};
}

} // namespace

SettingsServices default_settings_services() {
  SettingsServices services;
  services.check_update_startup = settings_update_gate;
  services.start_logging = [] { start_settings_logging(); };
  services.set_dpi_awareness = [] {
    auto dpi = platform::make_dpi_awareness();
    injector::set_dpi_awareness(*dpi, *settings_prefixed_logger());
  };
  services.ensure_single_instance = [](std::uint64_t pane_code) {
    return ensure_single_settings_instance(pane_code, default_instance_services());
  };
  // The stand-in desktop has no COM: the apartment is the thread itself.
  services.co_initialize = []() -> Result<void> { return {}; };
  services.co_uninitialize = [] {};
  services.create_window = [] { return create_settings_window(system_clock()); };
  services.destroy_window = [](std::unique_ptr<platform::TopLevelWindow> window) { window.reset(); };
  // The poll thread leaves its readings where the backend takes them.
  auto slot = std::make_shared<StatusSlot>();
  services.init_backend = [slot]() -> std::unique_ptr<SettingsBackend> {
    auto backend = default_native_backend_services();
    auto state = init_backend(backend.backend);
    return std::make_unique<NativeBackend>(std::move(backend), slot, std::move(state));
  };
  services.create_webview = [](platform::TopLevelWindow& window, UiEventSender sender) {
    return create_webview_page_host(window, std::move(sender), settings::page_assets(), window_dark_mode);
  };
  services.start_poll_thread = [slot](UiEventSender sender, channels::Receiver<PollWake> wake) {
    return start_status_poll(default_status_poll_services(), slot, std::move(sender), std::move(wake));
  };
  services.run_loop = run_settings_loop;
  services.show_error_box = show_error_box;
  return services;
}

} // namespace tessaline::settings_app
