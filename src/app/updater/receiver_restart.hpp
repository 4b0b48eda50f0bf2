#pragma once

#include <chrono>

#include "app/update/update_job_context.hpp"
#include "app/update/updater_handoff.hpp"
#include "app/updater/process_waits.hpp"
#include "support/result.hpp"

namespace tessaline::updater {

inline constexpr std::chrono::seconds startup_ack_deadline{30};
inline constexpr std::chrono::milliseconds startup_ack_poll{100};

// Starts the installation's receiver for the job and waits for its verified start-up acknowledgement. `source` is
// set after a rollback: the installed version's receipt is then the one the files and the acknowledgement must
// match, and the journal's phase is "restarting_source" instead of "restarting". Every file of the receipt is held
// open, checked, from before the start until the end. A failed start carries the uncertain-outcome mark. The
// receiver keeps running whatever the result.
Result<void> restart_receiver_and_wait(const update::UpdateJobContext& context, bool source,
                                       const UpdaterTiming& timing, const update::VerifiedLauncher& launch);

} // namespace tessaline::updater
