#include "app/updater/update_job_runner.hpp"

#include <optional>
#include <vector>

#include "app/update/install_paths.hpp"
#include "app/update/installation_checks.hpp"
#include "app/update/job_phases.hpp"
#include "app/update/process_identification.hpp"
#include "app/update/update_check.hpp"
#include "app/update/update_handover.hpp"
#include "app/update/update_job_creation.hpp"
#include "app/update/update_root.hpp"
#include "app/update/update_settings.hpp"
#include "app/update/windows_build.hpp"
#include "app/updater/backup.hpp"
#include "app/updater/installer_run.hpp"
#include "app/updater/job_markers.hpp"
#include "app/updater/portable_archive.hpp"
#include "app/updater/rollback.hpp"
#include "app/updater/shutdown_wait.hpp"
#include "app/updater/updater_errors.hpp"
#include "app/version/product_version.hpp"
#include "platform/program_launch.hpp"

namespace tessaline::updater {
namespace {

using update::JobPhase;
using update::PackageKind;

constexpr std::string_view no_exit_recorded = "Installer exit was not recorded; preserve files for manual recovery";
constexpr std::string_view process_still_running = "An existing process is still running; no files were restored";

// What the run holds from its step until it returns.
struct HeldJob {
  update::UpdateJobContext context;
  update::StagedHelper helper;
  platform::OpenedObject install_root;
  update::InstallGate gate;
  update::Journal journal;
  update::JobPackage package;
  std::optional<update::JobPackage> rollback_setup;
};

const update::JobPackage* rollback_setup_of(const HeldJob& held) {
  return held.rollback_setup ? &*held.rollback_setup : nullptr;
}

Result<HeldJob> open_held_job(std::string_view job_id, std::string_view token, bool recover,
                              const UpdateRunServices& services) {
  auto& package_state = services.package_state ? *services.package_state : update::process_package_identity();
  if (!package_state.in_app_updates_available(services.facts))
    return fail("in-app updates are unavailable for this installation");
  auto context = TRY(update::open_update_job(job_id, token, TRY(services.trust())));
  if (context.source.manifest.version != version::product_version())
    return fail("current-version receipt does not match the installed version");
  auto helper = TRY(update::find_staged_helper(context));
  const auto own = TRY(services.own_executable());
  if (!update::same_install_path(own, helper.path))
    return fail("helper is not running from its authenticated job");
  auto install_root = TRY(reopen_install_root(context.job.install_root));
  auto gate = TRY(update::acquire_install_gate(context.job.install_root));
  auto journal = TRY(update::read_journal(context.folder, context.job));
  TRY_VOID(update::check_recovery_authorization(context.job.created_at, journal, recover,
                                                update::unix_now_secs(services.timing.clock)));
  auto package = TRY(update::select_package_artifact(context, false));
  std::optional<update::JobPackage> rollback_setup;
  if (context.job.kind == PackageKind::installer)
    rollback_setup = TRY(update::select_package_artifact(context, true));
  const auto build = TRY(update::parse_windows_build(TRY(services.facts.windows_build_text())));
  if (build < context.candidate.manifest.min_windows_build)
    return fail("Windows build is too old for this update");
  return HeldJob{std::move(context), std::move(helper),  std::move(install_root),  std::move(gate),
                 std::move(journal), std::move(package), std::move(rollback_setup)};
}

// Rolls back once no successor and no other product process runs from the installation; nothing otherwise.
Result<std::optional<UpdateOutcome>> roll_back_when_alone(const HeldJob& held, const ProgressSender& progress,
                                                          const UpdateRunServices& services) {
  if (!TRY(abort_successor(held.context, services.timing)))
    return std::nullopt;
  if (!TRY(update::identify_tessaline_process(held.context.job.install_root)).empty())
    return std::nullopt;
  return TRY(roll_back_update(held.context, rollback_setup_of(held), progress, services.timing, services.launch));
}

Result<UpdateOutcome> run_recovery(const HeldJob& held, const ProgressSender& progress,
                                   const UpdateRunServices& services) {
  const auto& context = held.context;
  const auto journal_timing = services.timing.journal();
  TRY_VOID(update::check_pending_marker(context));
  TRY_VOID(update::check_recoverable_installation(context, context.job.install_root));
  if (held.journal.phase == JobPhase::reboot_required)
    return UpdateOutcome::RebootRequired;
  TRY_VOID(update::write_update_ack(context, helper_ack_name, "helper", version::product_version()));
  update::pass_point(services.timing.pass, "acknowledged");
  if (context.job.kind == PackageKind::installer && !held.journal.installer_exit) {
    TRY(update::persist_update_journal(context.folder, context.job, JobPhase::recovery_required, no_exit_recorded, true,
                                       journal_timing));
    return UpdateOutcome::RecoveryRequired;
  }
  if (auto rolled = TRY(roll_back_when_alone(held, progress, services)))
    return *rolled;
  TRY(update::persist_update_journal(context.folder, context.job, JobPhase::recovery_required, process_still_running,
                                     true, journal_timing));
  return UpdateOutcome::RecoveryRequired;
}

// After "applying" an install error becomes recovery: recorded, then rolled back only when every process the job
// started has a known outcome and nothing of the product runs any more.
Result<UpdateOutcome> recover_from_install_error(const HeldJob& held, const Error& failure,
                                                 const ProgressSender& progress, const UpdateRunServices& services) {
  TRY(update::persist_update_journal(held.context.folder, held.context.job, JobPhase::recovery_required,
                                     failure.message, true, services.timing.journal()));
  if (has_process_outcome_uncertain(failure))
    return UpdateOutcome::RecoveryRequired;
  if (auto rolled = TRY(roll_back_when_alone(held, progress, services)))
    return *rolled;
  return UpdateOutcome::RecoveryRequired;
}

// Steps from the installation's checks up to the released installation; the job's processes are open for waiting
// and the installed files held until the receiver has gone.
Result<std::optional<UpdateOutcome>> release_installation(HeldJob& held, const ProgressSender& progress,
                                                          const std::atomic<bool>& cancel,
                                                          const std::filesystem::path& candidate_folder,
                                                          const UpdateRunServices& services) {
  const auto& context = held.context;
  const auto journal_timing = services.timing.journal();
  if (TRY(update::detect_install_kind(context.job.install_root, services.facts)) != context.job.kind)
    return fail("installation distribution changed before apply");
  const auto& source_files = update::artifact_for_kind(context.source, context.job.kind).files;
  auto installed = TRY(update::verify_installed_files(source_files, context.job.install_root));
  TRY_VOID(create_backup(context));
  if (context.job.kind == PackageKind::portable)
    TRY_VOID(extract_portable_archive(std::move(held.package.file),
                                      update::artifact_for_kind(context.candidate, PackageKind::portable),
                                      candidate_folder));
  const auto running = TRY(update::identify_tessaline_process(context.job.install_root));
  if (!receiver_still_running(context.job.receiver, running))
    return fail("consenting receiver has changed");
  const auto processes = TRY(open_product_processes(running));
  if (cancel.load()) {
    TRY_VOID(update::cancel_update_job(context, "Cancelled before shutdown", journal_timing));
    return UpdateOutcome::CancelledBeforeInstall;
  }
  TRY(update::persist_update_journal(context.folder, context.job, JobPhase::closing,
                                     "Saving settings and releasing input", false, journal_timing));
  TRY_VOID(write_pending_marker(context));
  TRY_VOID(update::write_update_ack(context, helper_ack_name, "helper", version::product_version()));
  update::pass_point(services.timing.pass, "acknowledged");
  send_progress(progress, "Saving settings and waiting for Tessaline to exit...", "正在保存设置并等待 Tessaline 退出…",
                true);
  if (auto released = wait_for_receiver_exit(processes, cancel, context, services.timing); !released) {
    TRY_VOID(update::cancel_update_job(context, released.error().message, journal_timing));
    TRY_VOID(update::remove_pending_marker(context));
    return UpdateOutcome::CancelledBeforeInstall;
  }
  return std::nullopt;
}

Result<UpdateOutcome> run_installation(HeldJob& held, const ProgressSender& progress, const std::atomic<bool>& cancel,
                                       const UpdateRunServices& services) {
  const auto& context = held.context;
  const auto candidate_folder = context.folder / candidate_folder_name;
  if (auto ended = TRY(release_installation(held, progress, cancel, candidate_folder, services)))
    return *ended;
  TRY(enter_apply_phase(context, cancel, services.timing.journal()));
  send_progress(progress, "Installing the verified update. Keep this window open.",
                "正在安装已验证的更新，请保持此窗口打开。", false);
  const auto applied = apply_candidate(context, candidate_folder, services.timing, services.launch);
  if (TRY(update::read_journal(context.folder, context.job)).phase == JobPhase::reboot_required)
    return UpdateOutcome::RebootRequired;
  if (!applied)
    return recover_from_install_error(held, applied.error(), progress, services);
  TRY_VOID(finish_update_job(context, JobPhase::complete, services.timing.journal()));
  return UpdateOutcome::Complete;
}

} // namespace

UpdateRunServices update_run_services(const platform::InstallFacts& facts, UpdaterTiming timing) {
  return UpdateRunServices{
      .own_executable = [] { return platform::current_executable(); },
      .facts = facts,
      .package_state = nullptr,
      .trust = []() -> Result<update::ReceiptTrust> {
        const auto& settings = update::built_in_update_settings();
        return update::ReceiptTrust{TRY(update::load_update_root(settings.root_key)), settings.hosts};
      },
      .timing = timing,
      .launch =
          [](const std::filesystem::path& executable, const std::vector<std::string>& arguments,
             const std::filesystem::path& folder, const platform::OpenedObject* verified) {
            return update::shell_launch_verified(executable, arguments, folder, verified);
          },
  };
}

Result<UpdateOutcome> run_update_job(std::string_view job_id, std::string_view token, bool recover,
                                     const ProgressSender& progress, const std::atomic<bool>& cancel,
                                     const UpdateRunServices& services) {
  auto held = TRY(open_held_job(job_id, token, recover, services));
  if (recover)
    return run_recovery(held, progress, services);
  return run_installation(held, progress, cancel, services);
}

Result<update::Journal> enter_apply_phase(const update::UpdateJobContext& context, const std::atomic<bool>& cancel,
                                          const update::JournalTiming& timing) {
  const auto enter = [&](update::Journal& journal) -> Result<void> {
    if (cancel.load())
      return fail("cancelled before installation");
    return update::check_phase_transition(context.job.created_at, journal, JobPhase::applying,
                                          "Installing verified update", true, update::unix_now_secs(timing.clock));
  };
  return update::change_update_journal(context.folder, context.job, JobPhase::applying, enter, timing);
}

} // namespace tessaline::updater
