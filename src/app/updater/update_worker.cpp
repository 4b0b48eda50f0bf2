#include "app/updater/update_worker.hpp"

#include "app/records/native_language.hpp"
#include "app/update/journal_state.hpp"

namespace tessaline::updater {

Result<std::string> read_job_journal_message(const UpdateRequest& request, const update::ReceiptTrust& trust) {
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
  OutcomeMessage message{UpdateOutcome::RecoveryRequired};
  try {
    if (auto result = services.run_job(request, progress, *cancel))
      message = *result;
    else
      message = outermost_message(result.error());
  } catch (...) {
    // A broken invariant in the runner: what became of the job is whatever its journal says.
    message = std::string(update_did_not_complete_text());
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
