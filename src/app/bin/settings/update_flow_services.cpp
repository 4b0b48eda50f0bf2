#include <chrono>
#include <thread>

#include "app/bin/settings/update_flow.hpp"
#include "app/config/config_members.hpp"
#include "app/records/native_language.hpp"
#include "app/settings/control_requests.hpp"
#include "app/update/install_paths.hpp"
#include "app/update/update_check.hpp"
#include "app/update/update_root.hpp"
#include "app/update/update_settings.hpp"
#include "app/update/updater_handoff.hpp"
#include "app/version/product_version.hpp"
#include "platform/https_client.hpp"
#include "platform/install_facts.hpp"
#include "platform/message_box.hpp"
#include "support/crypto/random_source.hpp"
#include "support/stop_signal.hpp"

namespace tessaline::settings_app {
namespace {

const platform::InstallFacts& install_facts() {
  static const auto facts = platform::make_install_facts();
  return *facts;
}

std::shared_ptr<platform::HttpsClient> update_client() {
  static const std::shared_ptr<platform::HttpsClient> client =
      platform::make_https_client({std::string(update::update_user_agent), std::chrono::milliseconds(15000)});
  return client;
}

Result<update::ReceiptTrust> built_in_trust() {
  const auto& settings = update::built_in_update_settings();
  return update::ReceiptTrust{TRY(update::load_update_root(settings.root_key)), settings.hosts};
}

// A check started from the window is never cut short: it ends with its own time limits.
const std::atomic<bool>& never_cancelled() {
  static const std::atomic<bool> flag{false};
  return flag;
}

} // namespace

UpdateFlowServices default_update_flow_services(InstallationFolder installation_folder) {
  if (!installation_folder)
    installation_folder = [] { return update::executable_directory(); };
  UpdateFlowServices services;
  services.in_app_updates_available = [] { return update::in_app_updates_available(install_facts()); };
  services.chinese = [] { return records::ui_language_is_chinese(); };
  services.confirm = [](std::optional<std::uint64_t> owner, std::string_view text, UpdateQuestion question) {
    return platform::ask_message_box(owner, text, "Tessaline", platform::mb_okcancel | platform::mb_iconinformation,
                                     update_question_dialog(question));
  };
  services.start_worker = [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
  services.check = [installation_folder]() -> Result<std::optional<records::UpdateInfo>> {
    const auto& settings = update::built_in_update_settings();
    const update::UpdateFetch fetch{*update_client(), system_clock(), never_cancelled(), settings.hosts};
    const update::UpdateCheckServices check{install_facts().package_identity(), install_facts(), settings.root_key,
                                            installation_folder};
    return update::check_for_update(version::product_version(), fetch, check);
  };
  services.unix_now = []() -> std::optional<std::uint64_t> {
    const auto millis = system_clock().unix_millis();
    if (millis < 0)
      return std::nullopt;
    return static_cast<std::uint64_t>(millis / 1000);
  };
  services.remember_check = [](std::uint64_t unix_secs) -> Result<void> {
    TRY(config::save_last_update_check(unix_secs));
    return {};
  };
  services.write_command_and_notify = [](records::ControlCommand command) -> Result<records::RequestTime> {
    auto written = TRY(settings::write_control_command_and_notify(std::move(command)));
    return written.time;
  };
  services.stage = [installation_folder](std::string_view version, const update::DownloadProgress& progress,
                                         const std::atomic<bool>& cancel) {
    const auto& settings = update::built_in_update_settings();
    const update::StageServices stage{*update_client(),
                                      system_clock(),
                                      install_facts(),
                                      settings,
                                      installation_folder,
                                      crypto::system_random(),
                                      std::string(version::product_version())};
    return update::stage_update(version, progress, cancel, stage);
  };
  services.hand_off = [installation_folder](const update::StagedUpdate& staged) -> Result<bool> {
    static const files::Sleeper sleeper = wait_on_system_clock;
    const update::HandOffServices hand_off{
        install_facts(),
        installation_folder,
        TRY(built_in_trust()),
        update::JournalTiming{system_clock(), sleeper},
        [](const std::filesystem::path& executable, const std::vector<std::string>& arguments,
           const std::filesystem::path& folder, const platform::OpenedObject* verified) {
          return update::shell_launch_verified(executable, arguments, folder, verified);
        },
        crypto::system_random(),
        std::string(version::product_version())};
    return update::hand_off_to_updater(staged, hand_off);
  };
  return services;
}

} // namespace tessaline::settings_app
