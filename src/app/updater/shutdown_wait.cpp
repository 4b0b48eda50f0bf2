#include "app/updater/shutdown_wait.hpp"

#include <fmt/format.h>

#include "app/update/install_paths.hpp"
#include "app/update/job_phases.hpp"
#include "app/update/journal_state.hpp"
#include "app/update/update_handover.hpp"
#include "app/update/update_state_files.hpp"

namespace tessaline::updater {
namespace {

Result<void> cancelled_before_installation() { return fail("cancelled before installation"); }

// Polls one process until it exits, the shared deadline passes or the user cancels.
Result<void> wait_until_exited(const update::OpenedProcess& process, const std::atomic<bool>& cancel,
                               std::chrono::steady_clock::time_point deadline, const UpdaterTiming& timing) {
  for (;;) {
    const auto waited = TRY(timing.waiter.wait(process, wait_milliseconds(shutdown_poll)));
    if (waited.exited)
      return {};
    if (timing.clock.steady_now() >= deadline)
      return fail("Tessaline did not exit; installation was not started");
    if (cancel.load())
      return cancelled_before_installation();
  }
}

} // namespace

ReleaseMarker release_marker_for(const update::ProcessIdentity& exited, const update::ProcessIdentity& receiver) {
  if (exited.pid == receiver.pid && exited.created == receiver.created &&
      update::same_install_path(exited.executable, receiver.executable))
    return {"receiver-released.json", "receiver-released", "tessaline-app.exe"};
  return {fmt::format("ui-{}.json", exited.pid), "ui-saved", "tessaline-settings.exe"};
}

Result<void> wait_for_receiver_exit(std::span<const update::OpenedProcess> processes, const std::atomic<bool>& cancel,
                                    const update::UpdateJobContext& context, const UpdaterTiming& timing) {
  const auto deadline = timing.clock.steady_now() + shutdown_deadline;
  for (const auto& process : processes) {
    if (cancel.load())
      return cancelled_before_installation();
    TRY_VOID(wait_until_exited(process, cancel, deadline, timing));
    const auto marker = release_marker_for(process.identity, context.job.receiver);
    const auto ack = TRY(update::read_ack_file(context.folder / marker.file));
    TRY_VOID(update::verify_ack(ack, context, marker.role, process.identity, context.source, marker.executable));
  }
  if (!TRY(update::identify_tessaline_process(context.job.install_root)).empty())
    return fail("another Tessaline process is still running");
  const auto journal = TRY(update::read_journal(context.folder, context.job));
  TRY_VOID(update::check_recovery_authorization(context.job.created_at, journal, false,
                                                update::unix_now_secs(timing.clock)));
  if (cancel.load())
    return cancelled_before_installation();
  return {};
}

} // namespace tessaline::updater
