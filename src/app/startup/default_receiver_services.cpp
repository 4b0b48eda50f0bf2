#include <spdlog/spdlog.h>

#include "app/config/config_members.hpp"
#include "app/config/config_store.hpp"
#include "app/logging/log_file.hpp"
#include "app/logging/start_logging.hpp"
#include "app/startup/coordinator_wiring.hpp"
#include "app/startup/receiver_main.hpp"
#include "app/startup/update_client_wiring.hpp"
#include "injector/dpi_awareness_setup.hpp"
#include "platform/data_directory.hpp"
#include "platform/dpi_awareness.hpp"
#include "platform/file_replace.hpp"

namespace tessaline::startup {

ReceiverServices default_receiver_services() {
  ReceiverServices services;
  services.check_update_startup = [](std::span<const std::string> arguments) {
    return receiver_update_gate(arguments);
  };
  services.start_logging = [] {
    // The data folder holds the trust store and the data-protection key. Logging is the first to write into it, so
    // it is made the user's alone right before, also when it was left open to others (by hand or an older release).
    const auto data = platform::data_directory();
    auto made_private = data ? platform::create_private_folder(*data) : platform::FileResult<void>{};
    logging::start_logging(logging::log_environment_from_process(), logging::log_file_path(data));
    if (!made_private)
      spdlog::warn("[config] cannot make the data folder {} private: {}", data->string(), made_private.error().message);
  };
  services.load_config = [] { return config::load_config(); };
  services.read_existing_config = [] { return config::read_config_locked(); };
  services.remember_first_run = [] { return config::mark_initial_setup_presented(); };
  services.set_dpi_awareness = [] {
    auto dpi = platform::make_dpi_awareness();
    injector::set_dpi_awareness(*dpi, *spdlog::default_logger());
  };
  services.run_input_thread = [](core::CoordinatorInputs inputs) {
    return core::run_input_thread(std::move(inputs), receiver_coordinator_services());
  };
  services.start_update_checker = [](std::shared_ptr<records::SharedStatus> status) {
    return receiver_update_checker(std::move(status));
  };
  services.run_tray = [](tray::TrayInputs inputs) {
    auto tray_services = tray::platform_tray_services();
    tray_services.update = receiver_tray_update_steps();
    return tray::run_tray(std::move(inputs), tray_services);
  };
  // Only a release request asks for the marker, and only the update client's hand-over makes one.
  services.write_receiver_released_marker = [](const update::ActiveUpdateJob& job, std::string_view file,
                                               std::string_view role) {
    return write_receiver_released_marker(job, file, role);
  };
  return services;
}

} // namespace tessaline::startup
