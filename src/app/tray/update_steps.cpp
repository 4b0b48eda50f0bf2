#include "app/tray/update_steps.hpp"

#include "app/tray/blocking_wait.hpp"

namespace tessaline::tray {

Result<void> run_update_startup(const UpdateSteps& steps, const update::ActiveUpdateJob& job,
                                std::optional<core::TrayBarrier> barrier, const Clock& clock) {
  if (!barrier)
    return fail("missing coordinator startup barrier");
  if (!wait_until_ready(barrier->startup_finished, coordinator_startup_wait, clock))
    return fail("coordinator did not report its start-up within {} s", coordinator_startup_wait.count());
  if (!barrier->startup_finished.try_recv())
    return fail("coordinator ended before it reported its start-up");
  TRY_VOID(steps.confirm_startup(job));
  if (barrier->commitment.try_send(core::Signal{}) != channels::TrySend::Sent)
    return fail("coordinator ended before the start-up was confirmed");
  // Single failures only mean the updater still holds the lock; only the time limit counts.
  const auto first = clock.steady_now();
  for (;;) {
    if (steps.lock_released(job))
      return {};
    if (clock.steady_now() - first >= update_lock_wait)
      return fail("updater did not release its installation lock");
    pause_for(update_lock_poll, clock);
  }
}

Result<std::optional<update::ActiveUpdateJob>> offer_update_handover(const UpdateSteps& steps,
                                                                     const core::CommandSender& commands,
                                                                     std::uint32_t own_pid, const Clock& clock) {
  if (steps.unavailable)
    return std::nullopt;
  auto pending = steps.find_pending_handoff();
  // A marker that can't be read or doesn't allow the hand-over is looked at again on the next pass.
  if (!pending || !*pending || (*pending)->receiver_pid != own_pid)
    return std::nullopt;
  auto [reply, replied] = channels::oneshot<core::Signal>();
  if (commands.try_send(core::CoordinatorCommand{core::CoordinatorCommand::ApplyUpdate{std::move(reply)}}) !=
      channels::TrySend::Sent)
    return fail("coordinator's command channel is closed");
  (void)wait_until_ready(replied, apply_update_reply_wait, clock);
  // Closing decides it: a reply that came before is taken, one after fails on the coordinator's side, which then
  // keeps running.
  if (auto answer = replied.close())
    return std::move((*pending)->job);
  return std::nullopt;
}

} // namespace tessaline::tray
