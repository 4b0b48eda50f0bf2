#include "app/bin/settings/update_takeover.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "app/update/install_paths.hpp"
#include "app/update/update_check.hpp"
#include "app/update/update_handover.hpp"
#include "app/update/update_root.hpp"
#include "app/update/update_settings.hpp"
#include "app/version/product_version.hpp"
#include "platform/file_replace.hpp"
#include "support/stop_signal.hpp"

namespace tessaline::settings_app {

bool updater_takes_over(const UpdateTakeoverServices& services) {
  auto job = services.find_closing_job();
  if (!job || !*job)
    return false;
  if (auto written = services.acknowledge(**job); !written && services.warn)
    services.warn("[settings] could not acknowledge the update: " + written.error().message);
  return true;
}

UpdateTakeoverServices default_update_takeover_services() {
  UpdateTakeoverServices services;
  services.find_closing_job = []() -> Result<std::optional<update::UpdateJobContext>> {
    static const files::Sleeper sleeper = wait_on_system_clock;
    const auto folder = TRY(update::executable_directory());
    // The trust is loaded only once a pending marker is there: the window asks every second.
    const auto trust = []() -> Result<update::ReceiptTrust> {
      const auto& settings = update::built_in_update_settings();
      return update::ReceiptTrust{TRY(update::load_update_root(settings.root_key)), settings.hosts};
    };
    return update::check_update_shutdown(folder, trust, update::JournalTiming{system_clock(), sleeper});
  };
  services.acknowledge = [](const update::UpdateJobContext& context) {
    const auto destination = fmt::format("ui-{}.json", platform::current_process_id());
    return update::write_update_ack(context, destination, "ui-saved", version::product_version());
  };
  services.warn = [](std::string_view message) { spdlog::warn("{}", message); };
  return services;
}

} // namespace tessaline::settings_app
