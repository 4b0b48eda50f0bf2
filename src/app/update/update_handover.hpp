#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/update/journal_state.hpp"
#include "app/update/update_job_context.hpp"
#include "app/update/update_records.hpp"
#include "support/result.hpp"

namespace tessaline::update {

inline constexpr std::chrono::seconds successor_commit_timeout{45};
inline constexpr std::chrono::milliseconds successor_commit_poll{100};

// Deletes a staged file unless it is missing (success then). A folder or link: "invalid staged file". With an
// expected size and SHA-256, other bytes stay: "unrecognized staged bytes".
struct StagedFileExpectation {
  std::uint64_t size = 0;
  std::string sha256;
};
Result<void> delete_staged_file(const std::filesystem::path& path,
                                const std::optional<StagedFileExpectation>& expected);

// Where a program may leave its acknowledgement: "helper-ready.json", "started.json", "receiver-released.json" or
// "ui-<own process ID>.json"; anything else: "invalid ACK destination". The Ack names this process, the digest of its
// executable and `own_version`.
Result<void> write_update_ack(const UpdateJobContext& context, std::string_view destination, std::string_view role,
                              std::string_view own_version);

// The acknowledgement belongs to the job and role, names the expected process and the receipt's version, and its
// executable digest is that of the receipt's payload file `executable`.
Result<void> verify_ack(const Ack& ack, const UpdateJobContext& context, std::string_view role,
                        const ProcessIdentity& expected, const VerifiedManifest& receipt, std::string_view executable);
// The same, then the process is read anew: "ACK process has exited or been replaced" when it is another one now.
Result<void> verify_live_ack(const Ack& ack, const UpdateJobContext& context, std::string_view role,
                             const ProcessIdentity& expected, const VerifiedManifest& receipt,
                             std::string_view executable);

// The staged helper's live acknowledgement: the installed version's updater, run from the job folder, still running.
Result<ProcessIdentity> check_helper_receipt(const UpdateJobContext& context);

// Whether `install_folder` holds a pending marker (".tessaline-update.pending.json") at all: the cheap look before
// the folder and the marker are checked.
Result<bool> update_marker_present(const std::filesystem::path& install_folder);

// Whether the updater is closing a receiver of `install_folder` now: the job when its pending marker names a job in
// an unmutated `closing` journal with live consent and a live helper; nothing otherwise.
Result<std::optional<UpdateJobContext>> check_update_shutdown(const std::filesystem::path& install_folder,
                                                              const ReceiptTrust& trust, const JournalTiming& timing);

// The same with the trust loaded by `load_trust` only once a pending marker is there: the tray asks every second,
// and loading the root key (its point checked) is wasted while no update is being installed.
Result<std::optional<UpdateJobContext>> check_update_shutdown(const std::filesystem::path& install_folder,
                                                              const std::function<Result<ReceiptTrust>()>& load_trust,
                                                              const JournalTiming& timing);

// The restarted receiver tells the helper it runs ("started.json") and waits up to 45 s for the job to finish.
Result<void> commit_successor_startup(const UpdateJobContext& context, std::string_view own_version,
                                      const JournalTiming& timing);

// Deletes partial downloads and the staged artifact and helper of finished jobs under `updates_root`, for the
// installation in `install_folder`. A bad entry is passed to `skipped` and the sweep goes on.
using SkippedEntry = std::function<void(const Error&)>;
Result<void> sweep_update_staging(const std::filesystem::path& updates_root,
                                  const std::filesystem::path& install_folder, const ReceiptTrust& trust,
                                  const SkippedEntry& skipped);

} // namespace tessaline::update
