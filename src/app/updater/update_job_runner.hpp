#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string_view>

#include "app/update/journal_state.hpp"
#include "app/update/update_job_context.hpp"
#include "app/update/update_records.hpp"
#include "app/update/update_staging.hpp"
#include "app/update/updater_handoff.hpp"
#include "app/updater/process_waits.hpp"
#include "app/updater/progress_messages.hpp"
#include "app/updater/update_outcome.hpp"
#include "platform/install_facts.hpp"
#include "support/result.hpp"

namespace tessaline::updater {

inline constexpr std::string_view helper_ack_name = "helper-ready.json";
inline constexpr std::string_view candidate_folder_name = "candidate";

// Everything the runner learns from outside the job folder. The updater program builds these once, at its start,
// from the system (update_run_services); nothing a job, an environment variable or a file says can replace them.
// Tests hand in other values: a scratch copy of the updater as the running executable, fixed install facts, a
// virtual clock.
struct UpdateRunServices {
  // The path of the program this process runs; it must be the job folder's "tessaline-updater.exe".
  std::function<Result<std::filesystem::path>()> own_executable;
  // Package identity, the installer's registration and the Windows build.
  const platform::InstallFacts& facts;
  // Asked for the package identity once per process; the process's own when null.
  update::PackageIdentityState* package_state = nullptr;
  // The keys and hosts the job's receipts are checked against.
  std::function<Result<update::ReceiptTrust>()> trust;
  // Deadlines and the consent's age (clock), polls and the journal lock's retries (sleeper), process waits (waiter).
  UpdaterTiming timing;
  // Starts the verified installer, rollback setup and new receiver.
  update::VerifiedLauncher launch;
};

// The system's services: this process's executable, the built-in trust and the verified shell launch, on the facts
// and timing given (the program passes the system's).
UpdateRunServices update_run_services(const platform::InstallFacts& facts, UpdaterTiming timing);

// Runs one updater job, the whole work of the updater's worker thread: proves the job and that this process is its
// copy of the updater, takes the installation, acknowledges the hand-over ("helper-ready.json"), waits for the
// product to exit, installs, and closes the job once the new receiver confirmed its start. A failure after the
// installation was touched is never returned as such: the journal records "recovery_required" and the runner rolls
// back when that is safe. With `recover` nothing is installed: a job an earlier updater left mutated is rolled back
// or left for manual recovery. `job_id` and `token` are the command line's, already checked for their form; `cancel`
// is the dialog's "Cancel update", honoured until the job enters "applying". Errors carry the dialog's text.
Result<UpdateOutcome> run_update_job(std::string_view job_id, std::string_view token, bool recover,
                                     const ProgressSender& progress, const std::atomic<bool>& cancel,
                                     const UpdateRunServices& services);

// The last point a cancellation can stop the job: under the journal lock, "cancelled before installation" when the
// flag is set (the journal unchanged), else the journal moves to "applying" ("Installing verified update") with
// `mutated` set, which authorises changing the installation. Gives the new journal.
Result<update::Journal> enter_apply_phase(const update::UpdateJobContext& context, const std::atomic<bool>& cancel,
                                          const update::JournalTiming& timing);

} // namespace tessaline::updater
