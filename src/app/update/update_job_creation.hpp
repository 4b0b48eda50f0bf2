#pragma once

#include <filesystem>
#include <string>

#include "app/update/journal_state.hpp"
#include "app/update/manifest_verification.hpp"
#include "app/update/update_files.hpp"
#include "app/update/update_job_context.hpp"
#include "app/update/update_records.hpp"
#include "support/clock.hpp"
#include "support/crypto/random_source.hpp"
#include "support/result.hpp"

namespace tessaline::update {

// What a job creation uses besides its arguments; the settings program passes the system's.
struct JobCreationServices {
  crypto::RandomSource& random;
  // The creation time (the time of the user's consent) and the journal lock's wait.
  JournalTiming timing;
  // The running program's version, which the current receipt must be.
  std::string own_version;
};

struct CreatedJob {
  Job job;
  std::filesystem::path folder;
};

// Records the user's consent to install the candidate over the current version in a new private job folder of the
// updates folder: both receipt pairs, "job.json" and the first journal ("prepared", "Ready"), written under the
// journal lock. Refused: a candidate not newer ("update is not newer than the running version"), a current receipt
// of another version than this program's ("current-version receipt does not match the installed version"), installed
// files that differ from the current receipt (held open, shared for reading only, until the job is recorded), a job ID
// already in use ("update job collision"), no or several receivers running from the installation ("start the installed
// Tessaline receiver before updating"), a journal already there ("job journal already exists"). Nothing is removed
// on a failure once the job folder is made.
Result<CreatedJob> create_update_job(const std::filesystem::path& install_root, PackageKind kind,
                                     const VerifiedManifest& current, const VerifiedManifest& candidate,
                                     const JobCreationServices& services);

// The job as one line of JSON, keys in the record's order, replaced whole: "update state exceeds limit" past 131072
// bytes, "path contains invalid UTF-8 characters" for a path that cannot be written.
Result<void> write_job_file(const std::filesystem::path& path, const Job& job);
// The journal the same way, flushed through to the disk.
Result<void> write_journal_file(const std::filesystem::path& path, const Journal& journal);

// The one receiver running from the installation: "start the installed Tessaline receiver before updating" for none
// or more than one; the errors of identify_tessaline_process pass through.
Result<ProcessIdentity> find_consenting_receiver(const std::filesystem::path& install_root);

// A package of the job in its folder, opened and verified: "setup.exe" or "portable.zip" against the candidate's
// artifact of the job's kind, or with `rollback` "rollback-setup.exe" against the current receipt's installer.
struct JobPackage {
  std::filesystem::path path;
  UpdateFile file;
};
Result<JobPackage> select_package_artifact(const UpdateJobContext& context, bool rollback);

} // namespace tessaline::update
