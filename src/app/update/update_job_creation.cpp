/*
 * Creates the folder and records of a new update job, and picks the package file that an opened
 * job installs. create_update_job checks the versions and installed files, makes the folder, finds
 * the running receiver, then writes the receipts, job.json and last journal.json. The digests and
 * resolved path it stores in the job are what open_update_job compares later, so both sides must
 * change together. select_package_artifact works on such an opened context, for the update or for
 * a rollback.
 */
#include "app/update/update_job_creation.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

#include "app/files/atomic_write.hpp"
#include "app/update/install_paths.hpp"
#include "app/update/installation_checks.hpp"
#include "app/update/job_phases.hpp"
#include "app/update/private_update_folders.hpp"
#include "app/update/process_identification.hpp"
#include "app/update/update_jobs.hpp"
#include "app/update/update_record_writers.hpp"
#include "app/update/update_staging.hpp"
#include "app/update/update_state_files.hpp"
#include "app/update/update_version.hpp"
#include "support/crypto/sha256.hpp"
#include "support/hex.hpp"

namespace tessaline::update {
namespace {

// Works on ASCII alone, so the result does not depend on the locale as std::tolower would.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_receiver_executable(const std::filesystem::path& executable) {
  const std::string name = executable.filename().string();
  // Only `a`, from the file name, is lowered, so the literal must stay in lower case or nothing
  // would match. "Tessaline-App.EXE" is accepted.
  return std::ranges::equal(name, std::string_view("tessaline-app.exe"),
                            [](char a, char b) { return ascii_lower(a) == b; });
}

// N counts bytes and the text is twice as long: random_hex<16> gives 32 characters, random_hex<32>
// gives 64.
template <std::size_t N> Result<std::string> random_hex(crypto::RandomSource& random) {
  std::array<std::uint8_t, N> bytes{};
  TRY_VOID(random.fill(bytes));
  return hex_encode(bytes);
}

std::string receipt_digest(const VerifiedManifest& receipt) {
  return hex_encode(crypto::sha256(crypto::as_bytes(receipt.manifest_bytes)));
}

// Whether anything is at the path, looked at without following it.
Result<bool> exists_unfollowed(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  // The type is tested before the error because a missing path may set the error code too. Other
  // errors are failures, so a path that cannot be examined is not taken for a free one. A link
  // counts as present even when its target is missing.
  if (status.type() == std::filesystem::file_type::not_found)
    return false;
  if (error)
    return fail("{}: {}", path.string(), error.message());
  return true;
}

Result<void> write_journal_bytes(const std::filesystem::path& path, std::string_view bytes) {
  // Checked before the write, so oversized bytes leave a journal already at the path untouched.
  if (bytes.size() > state_file_limit)
    return fail("update state exceeds limit");
  TRY(files::write_file_atomic(path, bytes, files::AtomicWritePolicy::journal_file()));
  return {};
}

} // namespace

Result<void> write_job_file(const std::filesystem::path& path, const Job& job) {
  return write_state_bytes(path, TRY(write_job(job)));
}

Result<void> write_journal_file(const std::filesystem::path& path, const Journal& journal) {
  return write_journal_bytes(path, TRY(write_journal(journal)));
}

Result<ProcessIdentity> find_consenting_receiver(const std::filesystem::path& install_root) {
  auto processes = TRY(identify_tessaline_process(install_root));
  std::erase_if(processes, [](const ProcessIdentity& p) { return !is_receiver_executable(p.executable); });
  // Exactly one receiver must be left: with none there is no process to name in the job, and with
  // two it would be unclear which one is meant. Other programs of the installation do not count,
  // so one receiver beside two of them still passes.
  if (processes.size() != 1)
    return fail("start the installed Tessaline receiver before updating");
  return std::move(processes.front());
}

Result<CreatedJob> create_update_job(const std::filesystem::path& install_root, PackageKind kind,
                                     const VerifiedManifest& current, const VerifiedManifest& candidate,
                                     const JobCreationServices& services) {
  const UpdateVersion offered = TRY(parse_update_version(candidate.manifest.version));
  const UpdateVersion installed = TRY(parse_update_version(current.manifest.version));
  // Tested before anything is written, so a refused version leaves no job folder behind.
  if (!(offered > installed))
    return fail("update is not newer than the running version");
  if (current.manifest.version != services.own_version)
    return fail("current-version receipt does not match the installed version");
  // The resolved path goes into the job; open_update_job later requires that it still resolves to
  // the same folder.
  const std::filesystem::path root = TRY(check_install_path(install_root));
  // Held until the consent is recorded, so that no installed file can change meanwhile.
  const std::vector<UpdateFile> installed_files =
      TRY(verify_installed_files(artifact_for_kind(current, kind).files, root));

  const std::filesystem::path updates = TRY(updates_root());
  TRY_VOID(create_private_directory_chain(updates));
  const std::string id = TRY(random_hex<16>(services.random));
  const std::filesystem::path folder = updates / id;
  // A repeated ID must not reuse another job's folder, so anything found at the path ends the
  // creation.
  if (TRY(exists_unfollowed(folder)))
    return fail("update job collision");
  TRY_VOID(create_private_directory_chain(folder));

  const std::string token = TRY(random_hex<32>(services.random));
  const std::uint64_t created_at = unix_now_secs(services.timing.clock);
  // This can still fail after the folder was made, but no record has been written into it by then.
  const ProcessIdentity receiver = TRY(find_consenting_receiver(root));
  const Job job{.schema = 1,
                .id = id,
                .token = token,
                .created_at = created_at,
                .install_root = root,
                .kind = kind,
                .source_version = current.manifest.version,
                .receiver = receiver,
                .candidate_digest = receipt_digest(candidate),
                .source_digest = receipt_digest(current),
                .reopen_settings = true};
  // The two names are what verify_job_receipts reads back. Swapped, the candidate would be taken
  // for the installed version and the job could not be opened.
  TRY_VOID(write_receipt_files(folder, "updates-v1", candidate));
  TRY_VOID(write_receipt_files(folder, "current-v1", current));
  TRY_VOID(write_job_file(folder / "job.json", job));

  // Held until the function returns, so looking for a journal and writing the first one are a
  // single step for others that take this lock.
  const JournalLock lock = TRY(lock_journal_state(folder, services.timing));
  if (TRY(exists_unfollowed(folder / "journal.json")))
    return fail("job journal already exists");
  const Journal first{.schema = 1,
                      .job_id = id,
                      .token = token,
                      .phase = JobPhase::prepared,
                      .mutated = false,
                      .message = "Ready",
                      .installer_exit = std::nullopt,
                      .candidate_process = std::nullopt};
  TRY_VOID(write_journal_file(folder / "journal.json", first));
  return CreatedJob{job, folder};
}

Result<JobPackage> select_package_artifact(const UpdateJobContext& context, bool rollback) {
  // A rollback takes the installer from the source receipt whatever the job's kind is, so a
  // portable job also rolls back through a setup program. Going forward, the job's own kind
  // decides.
  const Artifact& artifact = rollback ? artifact_for_kind(context.source, PackageKind::installer)
                                      : artifact_for_kind(context.candidate, context.job.kind);
  // The name must follow the same choice as the artifact above: a portable job going forward
  // checks "portable.zip" against the candidate's portable size and digest, and with `rollback`
  // set it checks "rollback-setup.exe" against the source's installer.
  const std::string_view name = rollback                                     ? "rollback-setup.exe"
                                : context.job.kind == PackageKind::installer ? "setup.exe"
                                                                             : "portable.zip";
  std::filesystem::path path = context.folder / name;
  // The file object from the check is returned beside the path, so the caller can hold on to what
  // was checked while using it. The path is moved only after this call has used it.
  UpdateFile file = TRY(verify_update_file(path, artifact.size, artifact.sha256));
  return JobPackage{std::move(path), std::move(file)};
}

} // namespace tessaline::update
