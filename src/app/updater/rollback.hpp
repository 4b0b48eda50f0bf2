#pragma once

#include "app/update/update_job_context.hpp"
#include "app/update/update_job_creation.hpp"
#include "app/update/updater_handoff.hpp"
#include "app/updater/process_waits.hpp"
#include "app/updater/progress_messages.hpp"
#include "app/updater/update_outcome.hpp"
#include "support/result.hpp"

namespace tessaline::updater {

// Puts the installed version back after a failed update and starts its receiver again, which must acknowledge its
// start as that version. Refused, with the installation untouched, when the pending marker is another job's, the
// job is not recoverable, the installation holds files of neither version, or a product process still runs. A
// portable job restores the backup; an installer job runs the verified offline rollback setup (`rollback_setup`,
// held open by the caller; without one "verified offline rollback setup missing"), whose 3010 asks for a Windows
// restart first. Every failure ends in "recovery_required" with its text; only a journal that can no longer be read
// or moved is an error.
Result<UpdateOutcome> roll_back_update(const update::UpdateJobContext& context,
                                       const update::JobPackage* rollback_setup, const ProgressSender& progress,
                                       const UpdaterTiming& timing, const update::VerifiedLauncher& launch);

} // namespace tessaline::updater
