/*
 * Decides whether a start may go on while an update may be under way. A packaged program is
 * settled by its arguments alone; otherwise the arguments either name a job, whose records this
 * process must match, or the start looks for a pending marker in its folder. The marker leads to
 * the job, the job to its journal, and the journal's phase picks the receipt that the files are
 * held against. A start without a job keeps the install gate during that look, and gives it up
 * early only to let a recovery run take it.
 */
#include "app/update/startup_gate.hpp"

#include <chrono>
#include <system_error>

#include "app/update/install_paths.hpp"
#include "app/update/installation_checks.hpp"
#include "app/update/job_phases.hpp"
#include "app/update/process_checks.hpp"
#include "app/update/startup_arguments.hpp"
#include "app/update/update_handover.hpp"
#include "app/update/update_state_files.hpp"
#include "platform/file_replace.hpp"

namespace tessaline::update {
namespace {

using GateResult = Result<std::optional<UpdateJobContext>>;

// Accepts the process only when the job, the marker, the live helper, the receipt and the journal
// all agree on it, and then hands the opened job to the caller. Unlike check_pending, it does not
// take the install gate itself.
GateResult check_successor(const std::filesystem::path& install_folder, const SuccessorStart& start,
                           const StartupGateServices& services) {
  const auto trust = TRY(services.trust());
  auto context = TRY(open_update_job(start.job_id, start.token, trust));
  // The job id and token came with the start request, so the job they open must still be shown to
  // belong to this folder.
  if (!same_install_path(context.job.install_root, install_folder))
    return fail("successor root mismatch");
  TRY_VOID(check_pending_marker(context));
  TRY(check_helper_receipt(context));
  const auto own = TRY(services.own_identity());
  const auto& clock = services.timing.clock;
  // With a wait of 5 s and a poll of 50 ms, the journal is read about a hundred times at most
  // before the start is refused.
  const auto deadline = clock.steady_now() + successor_identity_wait;
  for (;;) {
    // Read anew in every round: the journal may not name this process yet, and a change of phase
    // also changes which receipt applies.
    const auto journal = TRY(read_journal(context.folder, context.job));
    const VerifiedManifest* receipt = nullptr;
    // A restart into the new version is held against the candidate's receipt, a restart into the
    // old one against the source's. Any other phase refuses at once, without using up the wait.
    if (journal.phase == JobPhase::restarting)
      receipt = &context.candidate;
    else if (journal.phase == JobPhase::restarting_source)
      receipt = &context.source;
    else
      return fail("job does not authorize startup");
    if (receipt->manifest.version != services.own_version)
      return fail("current-version receipt does not match the installed version");
    const PayloadFile* receiver = find_payload_file(artifact_for_kind(*receipt, context.job.kind), "tessaline-app.exe");
    if (receiver == nullptr)
      return fail("receiver not declared");
    // The executable this process runs from must have the size and hash that the receipt gives for
    // the receiver, whatever version it reports.
    TRY(verify_update_file(own.executable, receiver->size, receiver->sha256));
    // An unset or different process is no refusal yet, only a reason to poll again. The receipt
    // points into the context, so nothing may use it once the context has been moved out.
    if (journal.candidate_process && *journal.candidate_process == own)
      return std::optional(std::move(context));
    // Tested after the comparison, so the journal gets at least one look however short the wait
    // is.
    if (clock.steady_now() >= deadline)
      return fail("successor is not the helper-owned process");
    services.timing.sleep(successor_identity_poll);
  }
}

// The marker's absence lets the start go on; any other failure to look it up refuses it, since an unreadable marker
// may still hold the installation.
Result<bool> pending_marker_present(const std::filesystem::path& path) {
  // The type is tested before the error, because a missing file may set the error code as well.
  // The link itself is looked at, so a link whose target is gone still counts as a marker.
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  if (status.type() == std::filesystem::file_type::not_found)
    return false;
  if (error)
    return fail("cannot look up {}: {}", path.string(), error.message());
  return true;
}

// Returns an error on every path. Even a recovery that was launched well must refuse this start,
// or the program would run on files that are about to be replaced or restored.
Result<void> recover_interrupted_job(InstallGate& gate, const UpdateJobContext& context, const Journal& journal,
                                     const std::filesystem::path& install_folder, const StartupGateServices& services) {
  TRY_VOID(check_recovery_authorization(context.job.created_at, journal, true, unix_now_secs(services.timing.clock)));
  TRY_VOID(check_recoverable_installation(context, install_folder));
  auto helper = TRY(find_staged_helper(context));
  // The recovery run takes the install gate itself.
  gate.reset();
  auto launched = services.launch_recovery(
      helper.path, {"--job", context.job.id, "--token", context.job.token, "--recover"}, context.folder);
  // The marker is left in place whether or not the launch worked, so a later start finds the same
  // job again.
  if (!launched)
    return std::unexpected(launched.error().error);
  return fail(std::string(recovery_opened_message));
}

// The gate as a start takes it. Every start takes it for its own look, so two receivers started at once from one
// folder (two users signing in) find each other's gate busy for a moment: a busy gate is tried again every 20 ms for
// up to a second before it counts as an updater's, whose run holds it far longer.
Result<InstallGate> acquire_gate_at_start(const std::filesystem::path& install_folder, const JournalTiming& timing) {
  constexpr auto retry = std::chrono::milliseconds(20);
  constexpr int attempts = 50;
  for (int attempt = 1;; ++attempt) {
    // An empty result means the gate is busy and is worth another try; a real error leaves through
    // TRY at once.
    if (auto gate = TRY(try_install_gate(install_folder)))
      return std::move(*gate);
    // The last attempt does not sleep, so 50 attempts wait 49 times: 49 x 20 ms = 980 ms, besides
    // the time of the attempts. Should the gate come free just now, this call may still take it.
    if (attempt == attempts)
      return acquire_install_gate(install_folder); // still held: the updater's refusal, as its text says
    timing.sleep(retry);
  }
}

// Ends in nothing or in a refusal, not in a job: only check_successor hands one out.
GateResult check_pending(const std::filesystem::path& install_folder, const StartupGateServices& services) {
  // Taken before the marker is looked up, so that two starts from one folder do not both work on
  // the same marker.
  auto gate = TRY(acquire_gate_at_start(install_folder, services.timing));
  const auto marker_path = install_folder / pending_marker_file;
  if (!TRY(pending_marker_present(marker_path)))
    return std::nullopt;
  const auto marker = TRY(read_pending_marker_file(marker_path));
  const auto trust = TRY(services.trust());
  auto context = TRY(open_update_job(marker.job_id, marker.token, trust));
  if (!same_install_path(context.job.install_root, install_folder))
    return fail("pending root mismatch");
  TRY_VOID(check_pending_marker(context));
  const auto journal = TRY(read_journal(context.folder, context.job));
  if (is_finished_phase(journal.phase)) {
    // A completed job must have left the candidate's files, any other finished one the source's.
    // If they do not match, the check below returns and the marker stays.
    const auto& receipt = journal.phase == JobPhase::complete ? context.candidate : context.source;
    {
      auto installed = TRY(verify_installed_files(artifact_for_kind(receipt, context.job.kind).files, install_folder));
    }
    TRY_VOID(remove_pending_marker(context));
    return std::nullopt;
  }
  // The sense is turned round here: a helper that passes the check is alive and still owns the
  // job, so this start must give way. Any failure, a missing receipt file included, counts as no
  // helper running.
  if (check_helper_receipt(context))
    return fail("update helper is still active");
  // Once the installation may have been changed, neither receipt can be expected to match it, so
  // the job goes to recovery instead of being cancelled.
  if (journal.mutated) {
    TRY_VOID(recover_interrupted_job(gate, context, journal, install_folder, services));
    return std::nullopt; // not reached: a recovery start always refuses this one
  }
  {
    // Nothing was changed according to the journal, so the files must still be the source
    // version's before the job may be cancelled.
    auto installed =
        TRY(verify_installed_files(artifact_for_kind(context.source, context.job.kind).files, install_folder));
  }
  // The journal goes first. If the program stops between the two steps, the marker still leads the
  // next start to a job already recorded as cancelled.
  TRY(persist_update_journal(context.folder, context.job, JobPhase::cancelled, "Interrupted before installation", false,
                             services.timing));
  TRY_VOID(remove_pending_marker(context));
  return std::nullopt;
}

} // namespace

StartupGateServices startup_gate_services(platform::PackageIdentity package, std::string own_version,
                                          JournalTiming timing) {
  return StartupGateServices{
      .package = package,
      .installation_folder = [] { return executable_directory(); },
      .trust = []() -> Result<ReceiptTrust> {
        // Runs only when a job has to be opened, so a start without a marker does not load the
        // root key.
        const auto& settings = built_in_update_settings();
        return ReceiptTrust{TRY(load_update_root(settings.root_key)), settings.hosts};
      },
      .own_version = std::move(own_version),
      .own_identity =
          [] { return process_identity_by_pid(static_cast<std::uint32_t>(platform::current_process_id())); },
      .timing = timing,
      .launch_recovery = [](const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                            const std::filesystem::path& folder) -> std::expected<void, LaunchFailure> {
        auto launched = shell_launch_verified(executable, arguments, folder);
        if (!launched)
          return std::unexpected(std::move(launched.error()));
        return {};
      },
  };
}

GateResult check_update_startup(std::span<const std::string> arguments, bool successor_allowed,
                                const StartupGateServices& services) {
  using platform::PackageIdentity;
  if (services.package == PackageIdentity::unknown)
    return fail("cannot determine package identity; update startup refused");
  if (services.package == PackageIdentity::packaged) {
    // A packaged start has no job to look for: an update argument refuses it, and without one it
    // goes on without touching the folder or the marker.
    for (const auto& argument : arguments) {
      if (is_update_argument(argument))
        return fail("in-app update startup is unavailable for this installation");
    }
    return std::nullopt;
  }
  const auto install_folder = TRY(services.installation_folder());
  const auto request = TRY(read_startup_request(arguments, successor_allowed));
  if (const auto* successor = std::get_if<SuccessorStart>(&request))
    return check_successor(install_folder, *successor, services);
  return check_pending(install_folder, services);
}

} // namespace tessaline::update
