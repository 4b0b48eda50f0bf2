#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/update/manifest_verification.hpp"
#include "app/update/staging_directory.hpp"
#include "app/update/update_records.hpp"
#include "app/update/update_root.hpp"
#include "app/update/update_settings.hpp"
#include "platform/file_lock.hpp"
#include "support/result.hpp"

namespace tessaline::update {

// An opened, verified job. The two folder handles stay open for the context's lifetime, so neither folder can be
// swapped for another while the job is worked on.
struct UpdateJobContext {
  Job job;
  std::filesystem::path folder;
  VerifiedManifest candidate; // "updates-v1"
  VerifiedManifest source;    // "current-v1"
  StagingDirectory updates_root_handle;
  StagingDirectory job_folder_handle;
};

// What a job's receipts are verified against.
struct ReceiptTrust {
  UpdateRoot root;
  UpdateHosts hosts;
};

// Opens the path as an update file and reads it whole: "update metadata exceeds limit" past `limit` bytes.
Result<std::string> read_limited_file(const std::filesystem::path& path, std::size_t limit);

// "<name>.json" (at most 65536 bytes) and "<name>.sig" (at most 256) in the folder, verified together.
Result<VerifiedManifest> read_receipt(const std::filesystem::path& folder, std::string_view name,
                                      const ReceiptTrust& trust);

struct JobReceipts {
  VerifiedManifest candidate;
  VerifiedManifest source;
};

// The candidate and source receipts of the job: the source must be the job's installed version, the candidate newer,
// and both the bytes the job names by digest.
Result<JobReceipts> verify_job_receipts(const std::filesystem::path& job_folder, const Job& job,
                                        const ReceiptTrust& trust);

// The receipt's artifact of that kind: the first one when its kind matches, otherwise the second.
const Artifact& artifact_for_kind(const VerifiedManifest& receipt, PackageKind kind);

// Every check of a job before anything of it is used: token and ID formats, private folders, the job's identity,
// its installation folder and its receipts.
Result<UpdateJobContext> open_update_job(std::string_view job_id, std::string_view token, const ReceiptTrust& trust);

// The installation folder's ".tessaline-update.pending.json" must belong to this job: "pending installation
// belongs to another job"; a missing marker fails with its read error.
Result<void> check_pending_marker(const UpdateJobContext& context);
// The same check, then the marker is deleted.
Result<void> remove_pending_marker(const UpdateJobContext& context);

// The held install gate of an installation folder; released when destroyed.
using InstallGate = std::unique_ptr<platform::FileLock>;

// Opens ".tessaline-update.lock" in the installation folder with nothing shared: "update gate is a reparse point"
// for a link there, "another updater owns this installation: cause" when it cannot be had.
Result<InstallGate> acquire_install_gate(const std::filesystem::path& install_root);
// The same, except that a gate another process holds is no failure but none (nullopt), for a caller that may wait.
Result<std::optional<InstallGate>> try_install_gate(const std::filesystem::path& install_root);

} // namespace tessaline::update
