#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/core/coordinator_command.hpp"
#include "app/update/active_update_job.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tessaline::tray {

// The coordinator reports its start-up within this time on an update restart.
inline constexpr std::chrono::seconds coordinator_startup_wait{30};
// The updater lets go of the installation lock within this time after the start-up was confirmed.
inline constexpr std::chrono::seconds update_lock_wait{5};
inline constexpr std::chrono::milliseconds update_lock_poll{50};
// The coordinator answers a hand-over within this time, or the job is offered again on the next pass.
inline constexpr std::chrono::seconds apply_update_reply_wait{2};

// An update job ready to be applied, and the receiver process it was prepared for.
struct PendingHandOver {
  update::ActiveUpdateJob job;
  std::uint32_t receiver_pid = 0;
};

// What the tray uses of the update client.
struct UpdateSteps {
  // In-app updates are unavailable for this installation: no update item, no hand-over.
  bool unavailable = true;
  // Tells the updater that this restarted receiver runs and waits for it to commit the start-up.
  std::function<Result<void>(const update::ActiveUpdateJob&)> confirm_startup;
  // Success once the updater no longer holds the job's installation lock; no waiting.
  std::function<Result<void>(const update::ActiveUpdateJob&)> lock_released;
  // The job waiting to be handed over, if any.
  std::function<Result<std::optional<PendingHandOver>>()> find_pending_handoff;
};

// After an update restart: the coordinator's start-up report, the updater's confirmation, the coordinator's
// go-ahead and the release of the installation lock, in that order. Blocks the calling thread on `clock`.
Result<void> run_update_startup(const UpdateSteps& steps, const update::ActiveUpdateJob& job,
                                std::optional<core::TrayBarrier> barrier, const Clock& clock);

// A pending job for this process is offered to the coordinator; the job when the coordinator took it. Fails only
// when the coordinator's command channel is closed.
Result<std::optional<update::ActiveUpdateJob>> offer_update_handover(const UpdateSteps& steps,
                                                                     const core::CommandSender& commands,
                                                                     std::uint32_t own_pid, const Clock& clock);

} // namespace tessaline::tray
