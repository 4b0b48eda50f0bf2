#include "app/updater/update_worker.hpp"

#include "app/records/native_language.hpp"
#include "app/update/journal_state.hpp"
#include "app/update/update_job_context.hpp"
#include "app/update/update_root.hpp"
#include "app/update/update_settings.hpp"

namespace tessaline::updater {

Result<std::string> read_job_journal_message(const UpdateRequest& request) {
  const auto& settings = update::built_in_update_settings();
  const update::ReceiptTrust trust{TRY(update::load_update_root(settings.root_key)), settings.hosts};
  const auto context = TRY(update::open_update_job(request.job_id, request.token, trust));
  return TRY(update::read_journal(context.folder, context.job)).message;
}

std::string_view update_did_not_complete_text() {
  return records::pick_localized_text(
      "The update did not complete. Keep any update and backup files. Reopen Tessaline to check recovery before "
      "trying again.",
      "更新未完成。请保留更新和备份文件，重新打开 Tessaline 检查恢复状态后再重试。");
}

std::string outermost_message(const Error& error) { return error.message.substr(0, error.message.find(": ")); }

void run_update_worker(UpdateRequest request, ProgressSender progress, OutcomeSender outcome,
                       std::shared_ptr<const std::atomic<bool>> cancel, const UpdateWorkerServices& services) {
  OutcomeMessage message{std::string(update_did_not_complete_text())};
  try {
    const auto result = services.run_job(request, progress, *cancel);
    if (!result)
      message = outermost_message(result.error());
    else
      message = *result;
  } catch (...) {
    // A broken invariant in the runner: the job's state is whatever its journal says.
  }
  const auto* ended = std::get_if<UpdateOutcome>(&message);
  if (ended != nullptr && (*ended == UpdateOutcome::RecoveryRequired || *ended == UpdateOutcome::RebootRequired)) {
    try {
      if (auto journal = services.journal_message(request))
        (void)progress.try_send(ProgressUpdate{std::move(*journal), false});
    } catch (...) {
    }
  }
  (void)outcome.try_send(std::move(message));
}

} // namespace tessaline::updater
