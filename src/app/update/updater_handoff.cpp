/*
 * Hands a staged update over to a separate updater process. hand_off_to_updater creates and opens
 * a job; run_job then fills the job folder with the packages and a copy of the installed updater,
 * starts that copy and waits for it to acknowledge the job. If run_job fails, the job is reopened
 * and cancelled, so that the updater cannot later act on a consent whose handoff was reported as
 * failed. Files enter the folder through copy_file_checked, which verifies size and SHA-256 on
 * both sides of the copy.
 */
#include "app/update/updater_handoff.hpp"

#include <cstdint>
#include <optional>
#include <span>

#include "app/update/file_writes.hpp"
#include "app/update/install_paths.hpp"
#include "app/update/installation_checks.hpp"
#include "app/update/job_phases.hpp"
#include "app/update/private_update_folders.hpp"
#include "app/update/update_handover.hpp"
#include "app/update/update_job_creation.hpp"
#include "platform/file_replace.hpp"

namespace tessaline::update {
namespace {

constexpr std::string_view revoked_message = "Cancelled before installation";

std::string_view package_name(PackageKind kind) {
  return kind == PackageKind::installer ? "setup.exe" : "portable.zip";
}

// One package from the download cache into the job folder.
Result<void> stage_package(const StagedUpdate& staged, const std::filesystem::path& destination,
                           const Artifact& artifact) {
  // The destination's file name also selects the source: the cache and the job folder use the same
  // names, such as "setup.exe".
  if (!destination.has_filename())
    return fail("missing package name");
  const std::string name = destination.filename().string();
  TRY_VOID(copy_file_checked(staged.cache_folder() / name, destination, {name, artifact.size, artifact.sha256}));
  // The copy has already marked a program file, so only other packages, such as "portable.zip",
  // get their mark here.
  if (!name.ends_with(".exe"))
    TRY_VOID(write_zone_mark(destination));
  return {};
}

// Until the started updater itself acknowledges the job, it exits, or 30 s have passed since the wait began.
Result<void> wait_for_helper(const UpdateJobContext& context, const LaunchedProcess& started,
                             const JournalTiming& timing) {
  // Measured on the steady clock, so a change of the system time neither shortens nor extends the
  // wait.
  const auto deadline = timing.clock.steady_now() + helper_ack_timeout;
  for (;;) {
    if (timing.clock.steady_now() >= deadline)
      return fail("updater did not acknowledge the handoff");
    // A receipt counts only when it names the very process that was launched. It is looked at
    // before the process state, so an updater whose receipt is already there succeeds even if it
    // has since exited.
    if (auto acknowledged = check_helper_receipt(context); acknowledged && *acknowledged == started.identity)
      return {};
    if (!started.handle.is_running())
      return fail("updater exited before taking ownership");
    timing.sleep(helper_ack_poll);
  }
}

// The flag is true only when the launch itself reports a cancellation; every other failed step
// leaves it false. The caller uses it to tell a declined start from an error.
struct HandOffFailure {
  bool cancelled = false;
  Error error;
};

// Steps that run once the job exists; their failure revokes the consent.
std::expected<void, HandOffFailure> run_job(const StagedUpdate& staged, const UpdateJobContext& context,
                                            const HandOffServices& services) {
  const auto failed = [](Error error) { return std::unexpected(HandOffFailure{false, std::move(error)}); };
  const PackageKind kind = context.job.kind;
  if (auto copied =
          stage_package(staged, context.folder / package_name(kind), artifact_for_kind(context.candidate, kind));
      !copied)
    return failed(copied.error());
  if (kind == PackageKind::installer) {
    // The rollback installer is checked against the source manifest, not the candidate's, because
    // it has to bring back the version being replaced.
    if (auto copied = stage_package(staged, context.folder / "rollback-setup.exe",
                                    artifact_for_kind(context.source, PackageKind::installer));
        !copied)
      return failed(copied.error());
  }
  if (auto copied = copy_job_helper(context); !copied)
    return failed(copied.error());

  // Held, verified, until the updater has taken the job.
  auto package = select_package_artifact(context, false);
  if (!package)
    return failed(package.error());
  // Declared outside the block so that the opened rollback package lives until the function
  // returns, after the wait for the updater.
  std::optional<JobPackage> rollback;
  if (kind == PackageKind::installer) {
    auto opened = select_package_artifact(context, true);
    if (!opened)
      return failed(opened.error());
    rollback = std::move(*opened);
  }
  auto helper = find_staged_helper(context);
  if (!helper)
    return failed(helper.error());
  // The updater learns the job's id and token from its command line. The helper's open file goes
  // along with its path, and it stays open here until the acknowledgement or a failure.
  auto started = services.launch(helper->path, {"--job", context.job.id, "--token", context.job.token}, context.folder,
                                 &helper->file);
  if (!started)
    return std::unexpected(HandOffFailure{started.error().cancelled, std::move(started.error().error)});
  if (auto acknowledged = wait_for_helper(context, *started, services.timing); !acknowledged)
    return failed(acknowledged.error());
  return {};
}

} // namespace

Result<void> copy_open_file_checked(UpdateFile& source, const std::filesystem::path& destination,
                                    const PayloadFile& entry) {
  auto created = entry.path.ends_with(".exe") ? platform::create_new_program_file(destination)
                                              : platform::create_new_file(destination);
  if (!created)
    return fail(created.error().message);
  platform::WritableFile copy = std::move(*created);
  // Verifying the source may have left its position at the end, and copying from there would miss
  // the contents.
  TRY_VOID(source.seek_to_start());
  std::vector<std::uint8_t> buffer(65536);
  std::uint64_t copied = 0;
  for (;;) {
    const std::size_t got = TRY(source.read(buffer));
    if (got == 0)
      break;
    TRY_VOID(write_all_bytes(copy, std::as_bytes(std::span(buffer).first(got))));
    copied += got;
  }
  // A source that was cut short or has grown is caught here by its length, before the costlier
  // hash check.
  if (copied != entry.size)
    return fail("file copy length mismatch");
  // Flushed and closed before the mark and the check below, which both open the destination again
  // by its path.
  if (auto flushed = copy.flush_to_disk(); !flushed)
    return fail(flushed.error().message);
  if (auto closed = copy.close(); !closed)
    return fail(closed.error().message);
  if (entry.path.ends_with(".exe"))
    TRY_VOID(write_zone_mark(destination));
  // The finished copy is read again from its path, so an error made while writing is found as well
  // as one in the source.
  TRY(verify_update_file(destination, entry.size, entry.sha256));
  return {};
}

Result<void> copy_file_checked(const std::filesystem::path& source, const std::filesystem::path& destination,
                               const PayloadFile& entry) {
  // The copy reads from the same open file that was verified, so replacing the file at that path
  // in between does not change what is copied.
  UpdateFile verified = TRY(verify_update_file(source, entry.size, entry.sha256));
  return copy_open_file_checked(verified, destination, entry);
}

Result<void> copy_job_helper(const UpdateJobContext& context) {
  // The updater's expected size and hash come from the source manifest's artifact of the job's
  // kind, since the program being copied is the one installed now.
  const PayloadFile* helper =
      find_payload_file(artifact_for_kind(context.source, context.job.kind), "tessaline-updater.exe");
  if (helper == nullptr)
    return fail("helper missing from current receipt");
  return copy_file_checked(context.job.install_root / "tessaline-updater.exe", context.folder / "tessaline-updater.exe",
                           *helper);
}

Result<void> cancel_update_job(const UpdateJobContext& context, std::string_view message, const JournalTiming& timing) {
  const auto cancel = [&](Journal& journal) -> Result<void> {
    // Cancelling twice is harmless: a job already cancelled with nothing mutated succeeds without
    // a new transition. In other states check_phase_transition decides, and its error is passed
    // on.
    if (journal.phase == JobPhase::cancelled && !journal.mutated)
      return {};
    return check_phase_transition(context.job.created_at, journal, JobPhase::cancelled, message, false,
                                  unix_now_secs(timing.clock));
  };
  TRY(change_update_journal(context.folder, context.job, JobPhase::cancelled, cancel, timing));
  return {};
}

// Gives false when the updater has taken the job and true when the launch was cancelled and the
// consent revoked. Everything else is an error.
Result<bool> hand_off_to_updater(const StagedUpdate& staged, const HandOffServices& services) {
  PackageIdentityState& package = services.package_state ? *services.package_state : process_package_identity();
  // Asked before anything is created, so a refusal leaves no job behind.
  if (!package.in_app_updates_available(services.facts))
    return fail("in-app updates are unavailable for this installation");
  const std::filesystem::path install_root = TRY(services.installation_folder());
  const CreatedJob created = TRY(create_update_job(install_root, staged.kind, staged.current, staged.candidate,
                                                   {services.random, services.timing, services.own_version}));
  const UpdateJobContext context = TRY(open_update_job(created.job.id, created.job.token, services.trust));

  auto handed = run_job(staged, context, services);
  if (handed)
    return false;
  const HandOffFailure& failure = handed.error();
  auto revoked = [&]() -> Result<void> {
    // The job is opened again by id and token, because an updater may have been started since the
    // first opening.
    const UpdateJobContext again = TRY(open_update_job(created.job.id, created.job.token, services.trust));
    return cancel_update_job(again, revoked_message, services.timing);
  }();
  // Comes before the cancelled case: while the consent may still stand, even a cancelled launch
  // must be reported as an error, with both messages.
  if (!revoked)
    return fail("handoff failed but consent could not be revoked: {}; check the updater window: {}",
                revoked.error().message, failure.error.message);
  if (failure.cancelled)
    return true;
  return fail("handoff failed; installation consent was revoked: {}", failure.error.message);
}

} // namespace tessaline::update
