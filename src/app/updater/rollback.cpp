#include "app/updater/rollback.hpp"

#include <fmt/format.h>

#include "app/update/installation_checks.hpp"
#include "app/update/journal_state.hpp"
#include "app/update/process_identification.hpp"
#include "app/updater/backup.hpp"
#include "app/updater/file_swap.hpp"
#include "app/updater/installer_run.hpp"
#include "app/updater/job_markers.hpp"
#include "app/updater/receiver_restart.hpp"

namespace tessaline::updater {
namespace {

// Steps 2 to 8: the checks, the restore, the restart and the close. Nothing when the rollback setup asked for a
// Windows restart: the journal says so.
Result<void> restore_previous_version(const update::UpdateJobContext& context, const update::JobPackage* rollback_setup,
                                      const UpdaterTiming& timing, const update::VerifiedLauncher& launch) {
  const auto& root = context.job.install_root;
  TRY_VOID(update::check_pending_marker(context));
  TRY_VOID(update::check_recoverable_installation(context, root));
  if (!TRY(update::identify_tessaline_process(root)).empty())
    return fail("cannot restore while product processes are alive");
  TRY(update::persist_update_journal(context.folder, context.job, update::JobPhase::rolling_back,
                                     "Restoring previous version", true, timing.journal()));
  if (context.job.kind == update::PackageKind::portable) {
    const auto& files = update::artifact_for_kind(context.source, update::PackageKind::portable).files;
    TRY_VOID(replace_installation_files(backup_folder(context), root, files, context.job.id, timing.pass));
  } else {
    if (rollback_setup == nullptr)
      return fail("verified offline rollback setup missing");
    const auto code = TRY(run_installer(context, rollback_setup->path, true, &rollback_setup->file, timing, launch));
    if (code == restart_required_exit_code) {
      TRY(update::persist_update_journal(context.folder, context.job, update::JobPhase::reboot_required,
                                         "Recovery requires an OS restart", true, timing.journal()));
      return {};
    }
    if (code != 0)
      return fail(fmt::format("rollback installer failed with exit code {}", code));
  }
  TRY_VOID(restart_receiver_and_wait(context, true, timing, launch));
  return finish_update_job(context, update::JobPhase::rolled_back, timing.journal());
}

} // namespace

Result<UpdateOutcome> roll_back_update(const update::UpdateJobContext& context,
                                       const update::JobPackage* rollback_setup, const ProgressSender& progress,
                                       const UpdaterTiming& timing, const update::VerifiedLauncher& launch) {
  send_progress(progress, "Recovering the previous verified version...", "正在恢复此前已验证的版本…", false);
  const auto restored = restore_previous_version(context, rollback_setup, timing, launch);
  const auto journal = TRY(update::read_journal(context.folder, context.job));
  if (journal.phase == update::JobPhase::reboot_required)
    return UpdateOutcome::RebootRequired;
  if (restored)
    return UpdateOutcome::RolledBack;
  TRY(update::persist_update_journal(context.folder, context.job, update::JobPhase::recovery_required,
                                     restored.error().message, true, timing.journal()));
  return UpdateOutcome::RecoveryRequired;
}

} // namespace tessaline::updater
