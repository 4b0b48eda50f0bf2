/*
 * Passes an installation from the running program through the helper to its successor, and clears
 * up after ended jobs. The processes meet in files in the job folder: each ACK carries the job's
 * token, the writer's process identity and its executable's hash, and a reader holds these against
 * the receipt and the live process. The journal's phase decides what a closing or starting program
 * may do. The sweep deletes a job's files only when the journal, its lock and the pending marker
 * all show that the job is over.
 */
#include "app/update/update_handover.hpp"

#include <fmt/format.h>

#include "app/update/install_paths.hpp"
#include "app/update/job_phases.hpp"
#include "app/update/process_checks.hpp"
#include "app/update/update_files.hpp"
#include "app/update/update_jobs.hpp"
#include "app/update/update_record_codecs.hpp"
#include "app/update/update_record_writers.hpp"
#include "app/update/update_state_files.hpp"
#include "platform/file_replace.hpp"
#include "platform/path_inspection.hpp"
#include "support/utf8.hpp"

namespace tessaline::update {
namespace {

// The result points into the receipt and is valid only as long as that lives. Null means that the
// receipt does not list exactly this path.
const PayloadFile* payload_named(const VerifiedManifest& receipt, PackageKind kind, std::string_view path) {
  for (const auto& file : artifact_for_kind(receipt, kind).files)
    if (file.path == path)
      return &file;
  return nullptr;
}

// Upper-case digits are refused, since digests are compared as text elsewhere.
bool is_lower_hex(std::string_view text, std::size_t length) {
  return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string_view artifact_file_name(PackageKind kind) {
  return kind == PackageKind::installer ? "setup.exe" : "portable.zip";
}

Result<bool> path_exists(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  if (status.type() == std::filesystem::file_type::not_found)
    return false;
  if (error)
    return fail("cannot look at {}: {}", path.string(), error.message());
  return true;
}

// Failing on one name leaves the later ones for another sweep; names that are not there count as
// done.
Result<void> sweep_cache(const std::filesystem::path& folder) {
  auto handle = TRY(open_verified_staging_directory(folder));
  // A partial download has no final size or hash to compare with, so these go by their fixed names
  // alone.
  for (const char* name : {"setup.partial", "portable.partial", "rollback-setup.partial"})
    TRY_VOID(delete_staged_file(folder / name, std::nullopt));
  return {};
}

// Success covers both a job that was cleared and one left alone because it may still be needed; an
// error means that its records or files were not as expected. Only the artifact and the helper are
// deleted, while the job and journal files stay.
Result<void> sweep_job(const std::filesystem::path& folder, const std::string& name,
                       const std::filesystem::path& install_folder, const ReceiptTrust& trust) {
  auto handle = TRY(open_verified_staging_directory(folder));
  auto job = TRY(parse_job(TRY(read_limited_file(folder / "job.json", state_file_limit))));
  // The id must equal the folder's name, so a job file copied into another folder is not taken for
  // that folder's own. A job of another installation is refused here too.
  if (job.schema != 1 || job.id != name || !is_lower_hex(job.candidate_digest, 64) ||
      !same_install_path(job.install_root, install_folder))
    return fail("unrecognized job");
  const auto artifact = folder / std::string(artifact_file_name(job.kind));
  const auto helper = folder / "tessaline-updater.exe";
  // A job that was already cleared ends here, before its lock is taken or its receipts are
  // verified.
  if (!TRY(path_exists(artifact)) && !TRY(path_exists(helper)))
    return {};
  const auto lock_entry = TRY(platform::inspect_path(folder / ".journal.lock"));
  if (lock_entry.kind != platform::ObjectKind::regular_file || lock_entry.redirects)
    return fail("invalid journal lock");
  // The attempt holds the lock until the function returns, so the journal is read, judged and
  // acted on under one lock.
  auto attempt = TRY(platform::try_open_exclusive(folder / ".journal.lock"));
  if (!attempt.regular_file)
    return fail("invalid journal lock");
  if (!attempt.lock)
    return {}; // in use by another party
  auto journal = TRY(parse_journal(TRY(read_limited_file(folder / "journal.json", state_file_limit))));
  if (journal.schema != 1 || journal.job_id != name || journal.token.size() != 64 || journal.token != job.token)
    return fail("unrecognized journal");
  // Phase and flag must fit together: complete or rolled back goes with changed files, cancelled
  // with unchanged ones. A job marked complete with mutated false therefore counts as unfinished
  // and keeps its files.
  const bool finished =
      ((journal.phase == JobPhase::complete || journal.phase == JobPhase::rolled_back) && journal.mutated) ||
      (journal.phase == JobPhase::cancelled && !journal.mutated);
  // An installer exit of 3010 keeps the files even when the job is finished.
  if (!finished || journal.installer_exit == 3010u)
    return {};
  // Not wrapped in TRY on purpose of the rule below: a marker that cannot be looked up is treated
  // like one that is present, and the files stay.
  auto marker = path_exists(install_folder / ".tessaline-update.pending.json");
  if (!marker || *marker)
    return {};
  auto receipts = TRY(verify_job_receipts(folder, job, trust));
  // The helper is checked against the source's receipt, the artifact against the candidate's,
  // because they come from different versions.
  const auto* helper_payload = payload_named(receipts.source, job.kind, "tessaline-updater.exe");
  if (helper_payload == nullptr)
    return fail("missing helper receipt");
  const auto& candidate_artifact = artifact_for_kind(receipts.candidate, job.kind);
  // If only this first deletion succeeds, the helper that remains is enough to bring the next
  // sweep back to the job.
  TRY_VOID(delete_staged_file(artifact, StagedFileExpectation{candidate_artifact.size, candidate_artifact.sha256}));
  TRY_VOID(delete_staged_file(helper, StagedFileExpectation{helper_payload->size, helper_payload->sha256}));
  return {};
}

} // namespace

// Deletes a regular file, and when an expectation is given, only one with exactly that size and
// hash. A missing file is a success, so a sweep can be repeated.
Result<void> delete_staged_file(const std::filesystem::path& path,
                                const std::optional<StagedFileExpectation>& expected) {
  if (!TRY(path_exists(path)))
    return {};
  auto entry = TRY(platform::inspect_path(path));
  if (entry.kind != platform::ObjectKind::regular_file || entry.redirects)
    return fail("invalid staged file");
  auto file = TRY(platform::OpenedObject::open_no_follow(path));
  if (file.kind() != platform::ObjectKind::regular_file)
    return fail("invalid staged file");
  if (expected) {
    // A file that cannot be read or is over the size limit gets the same refusal as one with other
    // bytes.
    auto digest = hash_update_file(file);
    if (!digest || digest->length != expected->size || digest->sha256 != expected->sha256)
      return fail("unrecognized staged bytes");
  }
  // The open file keeps what was checked from being swapped for another while the name goes.
  std::error_code error;
  // remove() also returns false without an error when the name is already gone, which counts as
  // deleted.
  if (!std::filesystem::remove(path, error) && error)
    return fail("cannot delete {}: {}", path.string(), error.message());
  return {};
}

// Describes the calling process itself: its identity and the hash of its executable are looked up
// here, while the role and version are the caller's word.
Result<void> write_update_ack(const UpdateJobContext& context, std::string_view destination, std::string_view role,
                              std::string_view own_version) {
  const auto pid = static_cast<std::uint32_t>(platform::current_process_id());
  // Only these names are accepted, so the destination cannot lead out of the job folder or onto
  // its other records. For process 4321 the last form allows ui-4321.json and no other process's
  // file.
  const bool allowed = destination == "helper-ready.json" || destination == "started.json" ||
                       destination == "receiver-released.json" || destination == fmt::format("ui-{}.json", pid);
  if (!allowed)
    return fail("invalid ACK destination");
  auto process = TRY(process_identity_by_pid(pid));
  auto executable = TRY(open_update_file(process.executable));
  auto digest = TRY(hash_update_file(executable));
  // The process is moved into the record only now, after its path has served to open the
  // executable.
  const Ack ack{.schema = 1,
                .job_id = context.job.id,
                .token = context.job.token,
                .role = std::string(role),
                .version = std::string(own_version),
                .process = std::move(process),
                .executable_sha256 = std::move(digest.sha256)};
  return write_state_bytes(context.folder / std::string(destination), TRY(write_ack(ack)));
}

// Compares the record with the job, the expected process and the receipt, but does not ask whether
// the process still runs; verify_live_ack adds that.
Result<void> verify_ack(const Ack& ack, const UpdateJobContext& context, std::string_view role,
                        const ProcessIdentity& expected, const VerifiedManifest& receipt, std::string_view executable) {
  if (ack.schema != 1 || ack.job_id != context.job.id || ack.token != context.job.token || ack.role != role)
    return fail("ACK identity mismatch");
  if (ack.process != expected || ack.version != receipt.manifest.version)
    return fail("ACK process/version mismatch");
  const auto* payload = payload_named(receipt, context.job.kind, executable);
  if (payload == nullptr)
    return fail("ACK executable missing from receipt");
  if (payload->sha256 != ack.executable_sha256)
    return fail("ACK executable hash mismatch");
  return {};
}

Result<void> verify_live_ack(const Ack& ack, const UpdateJobContext& context, std::string_view role,
                             const ProcessIdentity& expected, const VerifiedManifest& receipt,
                             std::string_view executable) {
  TRY_VOID(verify_ack(ack, context, role, expected, receipt, executable));
  auto now = TRY(process_identity_by_pid(ack.process.pid));
  // A process id can be given out again after its owner exits. The creation time tells the two
  // apart even when the new process runs the same executable.
  if (now.created != expected.created || now.executable != expected.executable)
    return fail("ACK process has exited or been replaced");
  return {};
}

Result<ProcessIdentity> check_helper_receipt(const UpdateJobContext& context) {
  auto ack = TRY(read_ack_file(context.folder / "helper-ready.json"));
  if (!same_install_path(ack.process.executable, context.folder / "tessaline-updater.exe"))
    return fail("helper path mismatch");
  // The ACK's own process is passed as the expected one, so the comparison inside says nothing
  // new. What ties the helper to the job is its path in the job folder, the token, the hash from
  // the source's receipt and the live look-up.
  TRY_VOID(verify_live_ack(ack, context, "helper", ack.process, context.source, "tessaline-updater.exe"));
  return ack.process;
}

Result<bool> update_marker_present(const std::filesystem::path& install_folder) {
  return path_exists(install_folder / ".tessaline-update.pending.json");
}

// Returns the job when the program is closing for an update, nothing when the shutdown is an
// ordinary one, and an error when a job is found but does not hold together.
Result<std::optional<UpdateJobContext>> check_update_shutdown(const std::filesystem::path& install_folder,
                                                              const std::function<Result<ReceiptTrust>()>& load_trust,
                                                              const JournalTiming& timing) {
  const auto marker_path = install_folder / ".tessaline-update.pending.json";
  if (!TRY(update_marker_present(install_folder)))
    return std::nullopt;
  // Loaded only once a marker has been found, so an ordinary shutdown does not depend on the trust
  // being readable.
  const auto trust = TRY(load_trust());
  auto marker = TRY(read_pending_marker_file(marker_path));
  auto context = TRY(open_update_job(marker.job_id, marker.token, trust));
  TRY_VOID(check_pending_marker(context));
  if (!same_install_path(context.job.install_root, install_folder))
    return fail("shutdown root mismatch");
  auto journal = TRY(read_journal(context.folder, context.job));
  // Only the closing phase with untouched files concerns this program. In any other state the
  // shutdown goes on as an ordinary one.
  if (journal.phase != JobPhase::closing || journal.mutated)
    return std::nullopt;
  TRY_VOID(check_recovery_authorization(context.job.created_at, journal, false, unix_now_secs(timing.clock)));
  // The job is handed out only while the helper is alive, since otherwise nothing would be there
  // to carry on after the program closes.
  TRY(check_helper_receipt(context));
  return std::optional<UpdateJobContext>(std::move(context));
}

Result<std::optional<UpdateJobContext>> check_update_shutdown(const std::filesystem::path& install_folder,
                                                              const ReceiptTrust& trust, const JournalTiming& timing) {
  // The lambda refers to the caller's trust, which is enough because it is used only during this
  // call.
  return check_update_shutdown(
      install_folder, [&trust]() -> Result<ReceiptTrust> { return trust; }, timing);
}

// Announces this process as started, then waits until the journal shows the job as ended. The
// marker and the helper are checked first, so no ACK is written for a job that has lost either.
Result<void> commit_successor_startup(const UpdateJobContext& context, std::string_view own_version,
                                      const JournalTiming& timing) {
  TRY_VOID(check_pending_marker(context));
  TRY(check_helper_receipt(context));
  TRY_VOID(write_update_ack(context, "started.json", "receiver-ready", own_version));
  const auto deadline = timing.clock.steady_now() + successor_commit_timeout;
  for (;;) {
    auto journal = TRY(read_journal(context.folder, context.job));
    // A rollback is a success too, as the successor may be the old version started again. This
    // test comes before the abort file, so an ended job wins over a request to exit.
    if (journal.phase == JobPhase::complete || journal.phase == JobPhase::rolled_back)
      return {};
    if (TRY(path_exists(context.folder / "abort-successor.json")))
      return fail("helper requested this successor to exit");
    if (journal.phase != JobPhase::restarting && journal.phase != JobPhase::restarting_source)
      return fail("startup was not committed");
    // Asked in every round, so a helper that dies ends the wait at once instead of at the
    // deadline.
    TRY(check_helper_receipt(context));
    if (timing.clock.steady_now() > deadline)
      return fail("helper did not commit startup");
    timing.sleep(successor_commit_poll);
  }
}

// Only trouble with the updates folder itself is returned. A folder inside that cannot be swept is
// reported through the callback, if there is one, and the sweep goes on with the next.
Result<void> sweep_update_staging(const std::filesystem::path& updates_root,
                                  const std::filesystem::path& install_folder, const ReceiptTrust& trust,
                                  const SkippedEntry& skipped) {
  if (!TRY(path_exists(updates_root)))
    return {};
  auto root_handle = TRY(open_verified_staging_directory(updates_root));
  std::error_code error;
  std::filesystem::directory_iterator entries(updates_root, error);
  if (error)
    return fail("cannot list {}: {}", updates_root.string(), error.message());
  // Advancing with an error code: an entry that cannot be read ends the listing instead of throwing.
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    if (!is_valid_utf8(name))
      continue;
    Result<void> outcome;
    // The length is 6 characters for "cache-" plus 32 hexadecimal digits, which makes 38. Names
    // that fit neither this form nor a job id are left untouched.
    if (name.size() == 38 && name.starts_with("cache-") && is_lower_hex(std::string_view(name).substr(6), 32))
      outcome = sweep_cache(entries->path());
    else if (is_job_id(name))
      outcome = sweep_job(entries->path(), name, install_folder, trust);
    else
      continue;
    if (!outcome && skipped)
      skipped(outcome.error());
  }
  return {};
}

} // namespace tessaline::update
