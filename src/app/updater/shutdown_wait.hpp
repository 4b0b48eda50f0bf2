#pragma once

#include <atomic>
#include <chrono>
#include <span>
#include <string>

#include "app/update/process_identification.hpp"
#include "app/update/update_job_context.hpp"
#include "app/updater/process_waits.hpp"
#include "support/result.hpp"

namespace tessaline::updater {

inline constexpr std::chrono::seconds shutdown_deadline{30};
inline constexpr std::chrono::milliseconds shutdown_poll{100};

// The release acknowledgement a product process leaves as it exits: the job's receiver "receiver-released.json",
// any other one (a settings window) "ui-<its ID>.json".
struct ReleaseMarker {
  std::string file;
  std::string role;
  std::string executable;
  bool operator==(const ReleaseMarker&) const = default;
};
ReleaseMarker release_marker_for(const update::ProcessIdentity& exited, const update::ProcessIdentity& receiver);

// Waits for every opened process, all within one 30 s deadline, checks the acknowledgement each one left, and then
// that nothing else of the product runs from the installation and the job may still be applied: not finished, not
// past "closing" or mutated, and the consent at most 600 s old. Changes no file. The cancel flag is looked at before
// each process, after every poll that timed out and at the end: "cancelled before installation".
Result<void> wait_for_receiver_exit(std::span<const update::OpenedProcess> processes, const std::atomic<bool>& cancel,
                                    const update::UpdateJobContext& context, const UpdaterTiming& timing);

} // namespace tessaline::updater
