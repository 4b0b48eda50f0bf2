#include "app/startup/update_client_wiring.hpp"

#include <spdlog/spdlog.h>

#include "app/config/config_members.hpp"
#include "app/update/install_paths.hpp"
#include "app/update/startup_gate.hpp"
#include "app/update/update_check.hpp"
#include "app/update/update_handover.hpp"
#include "app/update/update_jobs.hpp"
#include "app/version/product_version.hpp"
#include "platform/https_client.hpp"
#include "support/stop_signal.hpp"

namespace tessaline::startup {
namespace {

const platform::InstallFacts& install_facts() {
  static const auto facts = platform::make_install_facts();
  return *facts;
}

Result<update::ReceiptTrust> built_in_trust() {
  const auto& settings = update::built_in_update_settings();
  return update::ReceiptTrust{TRY(update::load_update_root(settings.root_key)), settings.hosts};
}

} // namespace

platform::PackageIdentity process_package_identity() {
  static const platform::PackageIdentity identity = install_facts().package_identity();
  return identity;
}

Result<std::optional<update::ActiveUpdateJob>> receiver_update_gate(std::span<const std::string> arguments) {
  static const files::Sleeper sleeper = wait_on_system_clock;
  const auto services =
      update::startup_gate_services(process_package_identity(), std::string(version::product_version()),
                                    update::JournalTiming{system_clock(), sleeper});
  auto context = TRY(update::check_update_startup(arguments, true, services));
  if (!context)
    return std::nullopt;
  return update::ActiveUpdateJob{context->folder, context->job.id, context->job.token, context->job.install_root,
                                 context->job.reopen_settings};
}

void publish_update_state(records::SharedStatus& status, records::PublishedUpdateState state) {
  if (auto record = records::lock_status(status))
    (*record)->update_state = std::move(state);
}

update::UpdateCheckerServices receiver_update_checker_services(std::shared_ptr<records::SharedStatus> status) {
  std::shared_ptr<platform::HttpsClient> client =
      platform::make_https_client({std::string(update::update_user_agent), std::chrono::milliseconds(15000)});
  update::UpdateCheckerServices services;
  services.clock = &system_clock();
  services.sweep_staging = []() -> Result<void> {
    const auto root = TRY(update::updates_root());
    const auto folder = TRY(update::executable_directory());
    const auto trust = TRY(built_in_trust());
    return update::sweep_update_staging(root, folder, trust, [](const Error& skipped) {
      spdlog::debug("[update] staging entry skipped: {}", skipped.message);
    });
  };
  services.read_config = [] { return config::read_config_locked(); };
  services.remember_check = [](std::uint64_t unix_secs) -> Result<void> {
    TRY(config::save_last_update_check(unix_secs));
    return {};
  };
  services.check = [client](const std::atomic<bool>& cancel) {
    const auto& settings = update::built_in_update_settings();
    const update::UpdateFetch fetch{*client, system_clock(), cancel, settings.hosts};
    const update::UpdateCheckServices check{process_package_identity(), install_facts(), settings.root_key,
                                            [] { return update::executable_directory(); }};
    return update::check_for_update(version::product_version(), fetch, check);
  };
  services.publish = [status](records::PublishedUpdateState state) { publish_update_state(*status, std::move(state)); };
  return services;
}

Result<void> write_receiver_released_marker(const update::ActiveUpdateJob& job, std::string_view file,
                                            std::string_view role) {
  const auto trust = TRY(built_in_trust());
  const auto context = TRY(update::open_update_job(job.job_id, job.token, trust));
  return update::write_update_ack(context, file, role, version::product_version());
}

tray::UpdateSteps receiver_tray_update_steps() {
  static const files::Sleeper sleeper = wait_on_system_clock;
  tray::UpdateSteps steps;
  steps.unavailable = process_package_identity() != platform::PackageIdentity::unpackaged;
  steps.confirm_startup = [](const update::ActiveUpdateJob& job) -> Result<void> {
    const auto trust = TRY(built_in_trust());
    const auto context = TRY(update::open_update_job(job.job_id, job.token, trust));
    return update::commit_successor_startup(context, version::product_version(),
                                            update::JournalTiming{system_clock(), sleeper});
  };
  // Taking the installation's gate, and letting go of it at once, succeeds only once the updater released it.
  steps.lock_released = [](const update::ActiveUpdateJob& job) -> Result<void> {
    TRY(update::acquire_install_gate(job.install_root));
    return {};
  };
  steps.find_pending_handoff = []() -> Result<std::optional<tray::PendingHandOver>> {
    // The tray asks every second. Without a marker beside the program there is nothing to check, so the folder
    // (resolved, and each of its ancestors looked at) is checked only once a marker is there, before it is used.
    if (!TRY(update::update_marker_present(TRY(update::unchecked_executable_directory()))))
      return std::nullopt;
    const auto folder = TRY(update::executable_directory());
    auto context =
        TRY(update::check_update_shutdown(folder, built_in_trust, update::JournalTiming{system_clock(), sleeper}));
    if (!context)
      return std::nullopt;
    return tray::PendingHandOver{update::ActiveUpdateJob{context->folder, context->job.id, context->job.token,
                                                         context->job.install_root, context->job.reopen_settings},
                                 context->job.receiver.pid};
  };
  return steps;
}

UpdateCheckerHandle receiver_update_checker(std::shared_ptr<records::SharedStatus> status) {
  auto checker = std::make_shared<update::UpdateCheckerHandle>(
      update::start_update_checker(process_package_identity(), receiver_update_checker_services(std::move(status))));
  if (!checker->running())
    return UpdateCheckerHandle{};
  return UpdateCheckerHandle{[checker] { checker->stop(); }};
}

} // namespace tessaline::startup
