#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/update/journal_state.hpp"
#include "app/update/update_files.hpp"
#include "app/update/update_job_context.hpp"
#include "app/update/update_records.hpp"
#include "app/update/update_staging.hpp"
#include "app/update/verified_launch.hpp"
#include "platform/install_facts.hpp"
#include "support/crypto/random_source.hpp"
#include "support/result.hpp"

namespace tessaline::update {

inline constexpr std::chrono::seconds helper_ack_timeout{30};
inline constexpr std::chrono::milliseconds helper_ack_poll{100};

// Copies a verified file to a new destination (an existing one fails with the system's error and stays as it was):
// the source is opened and checked against the entry, the bytes are read from that open file, the copy is flushed,
// marked as coming from the Internet when the entry's path ends in ".exe", and checked again. A program's copy is
// runnable by its owner.
Result<void> copy_file_checked(const std::filesystem::path& source, const std::filesystem::path& destination,
                               const PayloadFile& entry);
// The same from a source already open: "file copy length mismatch" when it does not hold the entry's size.
Result<void> copy_open_file_checked(UpdateFile& source, const std::filesystem::path& destination,
                                    const PayloadFile& entry);

// The installed updater into the job folder, checked against the current receipt's entry "tessaline-updater.exe"
// ("helper missing from current receipt" without one).
Result<void> copy_job_helper(const UpdateJobContext& context);

// Moves the job's journal to "cancelled" with the message, under the journal lock; a journal cancelled already and
// unchanged is written back as it is. A failed write: "Could not persist update journal (Cancelled): cause".
Result<void> cancel_update_job(const UpdateJobContext& context, std::string_view message, const JournalTiming& timing);

// Starts a verified program (shell_launch_verified's form).
using VerifiedLauncher = std::function<std::expected<LaunchedProcess, LaunchFailure>(
    const std::filesystem::path& executable, const std::vector<std::string>& arguments,
    const std::filesystem::path& working_folder, const platform::OpenedObject* verified)>;

// What a hand-over uses; the settings program passes the system's.
struct HandOffServices {
  const platform::InstallFacts& facts;
  std::function<Result<std::filesystem::path>()> installation_folder;
  ReceiptTrust trust;
  // The creation time, the acknowledgement's 30 s on the steady clock and its 100 ms polls, the journal lock's wait.
  JournalTiming timing;
  VerifiedLauncher launch;
  crypto::RandomSource& random;
  std::string own_version;
  // The once-only package state; the process's own when null.
  PackageIdentityState* package_state = nullptr;
};

// Hands the staged update to the installed version's updater: a new job (create_update_job) loaded back as the
// updater will load it, the packages and the installed updater copied into its folder, that copy started with
// "--job <id> --token <token>" in the job folder, and up to 30 s for its "helper-ready.json". False once the updater
// has the job; true when the user declined its start at the elevation prompt (the job is cancelled). Any failure once
// the job exists cancels it: "handoff failed; installation consent was revoked: cause", or when even that fails
// "handoff failed but consent could not be revoked: why; check the updater window: cause". Errors before the job
// exists are returned as they are. No text names the job's token.
Result<bool> hand_off_to_updater(const StagedUpdate& staged, const HandOffServices& services);

} // namespace tessaline::update
