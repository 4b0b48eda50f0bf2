#include "app/updater/installer_run.hpp"

#include <fmt/format.h>

#include "app/update/job_phases.hpp"
#include "app/update/journal_state.hpp"
#include "app/update/update_job_creation.hpp"
#include "app/update/update_record_writers.hpp"
#include "app/update/update_state_files.hpp"
#include "app/updater/file_swap.hpp"
#include "app/updater/receiver_restart.hpp"
#include "app/updater/updater_errors.hpp"
#include "support/utf8.hpp"

namespace tessaline::updater {
namespace {

constexpr std::string_view phase_changed = "journal phase changed before field update";

Result<std::string> installer_path_text(const std::filesystem::path& path) {
  std::string text = path.string();
  if (!is_valid_utf8(text))
    return fail("installer path is not valid Unicode");
  constexpr std::string_view verbatim = "\\\\?\\";
  if (text.starts_with(verbatim))
    text.erase(0, verbatim.size());
  return text;
}

// `installer_exit` set under the journal lock, only while the journal is where the run expects it.
Result<void> record_installer_exit(const update::UpdateJobContext& context, update::JobPhase phase,
                                   std::optional<std::uint32_t> code, const UpdaterTiming& timing) {
  const auto record = [&](update::Journal& journal) -> Result<void> {
    if (journal.phase != phase || !journal.mutated)
      return fail(std::string(phase_changed));
    journal.installer_exit = code;
    return {};
  };
  TRY(update::change_update_journal(context.folder, context.job, phase, record, timing.journal()));
  return {};
}

Result<std::uint32_t> wait_for_installer(const update::OpenedProcess& installer, const ProcessWaiter& waiter) {
  for (;;) {
    const auto waited = waiter.wait(installer, static_cast<std::uint32_t>(installer_poll.count()));
    if (!waited)
      return std::unexpected(process_outcome_uncertain(waited.error()));
    if (!waited->exited)
      continue;
    if (!waited->exit_code)
      return std::unexpected(process_outcome_uncertain(Error{"installer exit code unavailable"}));
    return *waited->exit_code;
  }
}

} // namespace

Result<std::vector<std::string>> installer_arguments(const std::filesystem::path& install_root,
                                                     const std::filesystem::path& log_file) {
  const auto root = TRY(installer_path_text(install_root));
  const auto log = TRY(installer_path_text(log_file));
  return std::vector<std::string>{"/TESSALINEUPDATE=1",     "/VERYSILENT",          "/NORESTART",
                                  "/NORESTARTAPPLICATIONS", "/NOCLOSEAPPLICATIONS", "/NOFORCECLOSEAPPLICATIONS",
                                  "/RESTARTEXITCODE=3010",  "/DIR=" + root,         "/LOG=" + log};
}

Result<std::uint32_t> run_installer(const update::UpdateJobContext& context, const std::filesystem::path& installer,
                                    bool rollback, const platform::OpenedObject* verified, const UpdaterTiming& timing,
                                    const update::VerifiedLauncher& launch) {
  const auto arguments =
      TRY(installer_arguments(context.job.install_root, context.folder / (rollback ? "rollback.log" : "install.log")));
  const auto phase = rollback ? update::JobPhase::rolling_back : update::JobPhase::applying;
  TRY_VOID(record_installer_exit(context, phase, std::nullopt, timing));
  auto started = launch(installer, arguments, context.folder, verified);
  if (!started)
    return std::unexpected(process_outcome_uncertain(started.error().error));
  const auto code = TRY(wait_for_installer(*started, timing.waiter));
  TRY_VOID(record_installer_exit(context, phase, code, timing));
  return code;
}

Result<void> apply_candidate(const update::UpdateJobContext& context, const std::filesystem::path& candidate_folder,
                             const UpdaterTiming& timing, const update::VerifiedLauncher& launch) {
  if (context.job.kind == update::PackageKind::portable) {
    const auto& files = update::artifact_for_kind(context.candidate, update::PackageKind::portable).files;
    TRY_VOID(
        replace_installation_files(candidate_folder, context.job.install_root, files, context.job.id, timing.pass));
  } else {
    const auto code = TRY([&]() -> Result<std::uint32_t> {
      // Held open from its check until the installer has finished, so what runs is what was checked.
      auto setup = TRY(update::select_package_artifact(context, false));
      return run_installer(context, setup.path, false, &setup.file, timing, launch);
    }());
    if (code == restart_required_exit_code) {
      TRY(update::persist_update_journal(context.folder, context.job, update::JobPhase::reboot_required,
                                         "Installer requires an OS restart; normal startup remains blocked", true,
                                         timing.journal()));
      return {};
    }
    if (code != 0)
      return fail(fmt::format("installer failed with exit code {}", code));
  }
  if (TRY(update::read_journal(context.folder, context.job)).phase == update::JobPhase::reboot_required)
    return {};
  return restart_receiver_and_wait(context, false, timing, launch);
}

} // namespace tessaline::updater
