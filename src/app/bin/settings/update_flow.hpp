#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/bin/settings/backend_state.hpp"
#include "app/bin/settings/ui_event.hpp"
#include "app/records/control_command.hpp"
#include "app/records/request_time.hpp"
#include "app/records/update_info.hpp"
#include "app/update/artifact_download.hpp"
#include "app/update/update_staging.hpp"
#include "support/result.hpp"

namespace tessaline::settings_app {

// What the update workers report to the UI loop.
struct CheckFinished {
  Result<std::optional<records::UpdateInfo>> outcome; // nothing: up to date
};
struct DownloadProgressed {
  int percent = 0;
};
struct DownloadFinished {
  Result<std::shared_ptr<update::StagedUpdate>> outcome;
};
enum class InstallOutcome { handed_over, declined };
struct InstallFinished {
  Result<InstallOutcome> outcome;
};

struct WorkerResult {
  std::variant<CheckFinished, DownloadProgressed, DownloadFinished, InstallFinished> value;
};

// The confirmations of the flow; the name is the one the dialog stand-in's script answers under.
enum class UpdateQuestion { download, cancel, install };
std::string_view update_question_dialog(UpdateQuestion question);
// The question's text in the window's language; `version` only for the download.
std::string update_question_text(UpdateQuestion question, std::string_view version, bool chinese);

// What the flow reaches outside the UI thread's state; the program passes the system's.
struct UpdateFlowServices {
  std::function<bool()> in_app_updates_available;
  // Whether the questions are asked in Chinese; asked when a question is.
  std::function<bool()> chinese;
  // The OK/Cancel box owned by the window: true for OK.
  std::function<bool(std::optional<std::uint64_t> owner, std::string_view text, UpdateQuestion question)> confirm;
  // Runs the job on a thread of its own, not waited for.
  std::function<void(std::function<void()>)> start_worker;
  std::function<Result<std::optional<records::UpdateInfo>>()> check;
  // Whole Unix seconds; nothing when the clock cannot say.
  std::function<std::optional<std::uint64_t>()> unix_now;
  std::function<Result<void>(std::uint64_t unix_secs)> remember_check;
  std::function<Result<records::RequestTime>(records::ControlCommand)> write_command_and_notify;
  std::function<Result<update::StagedUpdate>(std::string_view version, const update::DownloadProgress& progress,
                                             const std::atomic<bool>& cancel)>
      stage;
  // True when the user declined the updater's elevation.
  std::function<Result<bool>(const update::StagedUpdate& staged)> hand_off;
  std::function<void(std::string_view message)> warn;
};

// The one way to start an update step: by the state, a check, a question and then a download, a cancel or the
// hand-over, or nothing. Nothing at all without in-app updates.
void run_update_dialog(BackendState& state, const UpdateFlowServices& services, std::optional<std::uint64_t> owner,
                       const UiEventSender& sender);

// Folds a worker's result into the state; a staged package is moved out of the result.
void apply_backend_result(BackendState& state, WorkerResult& result);

// The workers' bodies, on the thread they run on.
void run_check_worker(const UpdateFlowServices& services, const UiEventSender& sender);
void run_download_worker(const UpdateFlowServices& services, const UiEventSender& sender, std::string version,
                         std::shared_ptr<std::atomic<bool>> cancel);
void run_install_worker(const UpdateFlowServices& services, const UiEventSender& sender,
                        std::shared_ptr<update::StagedUpdate> staged);

// Byte counts to whole percents: the first count always gives one, later ones only when the percent changed, so a
// download gives at most 101.
class ProgressPercents {
public:
  std::optional<int> next(std::uint64_t received, std::uint64_t total);

private:
  std::optional<int> last_;
};

// The program's services: the built-in update settings, the system's network, clock and launcher, for the
// installation in `installation_folder` (the program's own folder when not given).
using InstallationFolder = std::function<Result<std::filesystem::path>()>;
UpdateFlowServices default_update_flow_services(InstallationFolder installation_folder = {});

} // namespace tessaline::settings_app
