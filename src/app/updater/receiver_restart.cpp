#include "app/updater/receiver_restart.hpp"

#include "app/update/installation_checks.hpp"
#include "app/update/job_phases.hpp"
#include "app/update/journal_state.hpp"
#include "app/update/update_handover.hpp"
#include "app/update/update_record_writers.hpp"
#include "app/update/update_state_files.hpp"
#include "app/updater/job_markers.hpp"
#include "app/updater/updater_errors.hpp"
#include "platform/file_replace.hpp"

namespace tessaline::updater {
namespace {

constexpr std::string_view waiting_message = "Waiting for verified receiver startup";

// The move to the restart phase; no receiver is named until the one started now is known.
Result<void> enter_restart_phase(const update::UpdateJobContext& context, update::JobPhase phase,
                                 const UpdaterTiming& timing) {
  const auto move = [&](update::Journal& journal) -> Result<void> {
    TRY_VOID(update::check_phase_transition(context.job.created_at, journal, phase, waiting_message, true,
                                            update::unix_now_secs(timing.clock)));
    journal.candidate_process.reset();
    return {};
  };
  TRY(update::change_update_journal(context.folder, context.job, phase, move, timing.journal()));
  return {};
}

Result<void> name_started_receiver(const update::UpdateJobContext& context, update::JobPhase phase,
                                   const update::ProcessIdentity& started, const UpdaterTiming& timing) {
  const auto name = [&](update::Journal& journal) -> Result<void> {
    if (journal.phase != phase || !journal.mutated)
      return fail("journal phase changed before field update");
    journal.candidate_process = started;
    return {};
  };
  TRY(update::change_update_journal(context.folder, context.job, phase, name, timing.journal()));
  return {};
}

// The acknowledgement must name the started receiver, which must still run as itself. A receiver that ended after it
// wrote it can no longer be read at all here (its process entry is gone with it); that is the same refusal as a
// process replaced under its ID.
Result<void> check_startup_ack(const update::Ack& ack, const update::UpdateJobContext& context,
                               const update::OpenedProcess& receiver, const update::VerifiedManifest& receipt,
                               const ProcessWaiter& waiter) {
  TRY_VOID(update::verify_ack(ack, context, "receiver-ready", receiver.identity, receipt, "tessaline-app.exe"));
  auto live = update::verify_live_ack(ack, context, "receiver-ready", receiver.identity, receipt, "tessaline-app.exe");
  if (!live) {
    const auto ended = waiter.wait(receiver, 0);
    if (ended && ended->exited)
      return fail("ACK process has exited or been replaced");
  }
  return live;
}

Result<void> wait_for_startup_ack(const update::UpdateJobContext& context, const update::OpenedProcess& receiver,
                                  const update::VerifiedManifest& receipt, const UpdaterTiming& timing) {
  const auto deadline = timing.clock.steady_now() + startup_ack_deadline;
  for (;;) {
    if (TRY(timing.waiter.wait(receiver, 0)).exited)
      return fail("new receiver exited before startup acknowledgement");
    // Not there yet, half written or too large all mean the same here: ask again.
    auto ack = update::read_ack_file(context.folder / "started.json");
    if (ack)
      return check_startup_ack(*ack, context, receiver, receipt, timing.waiter);
    if (timing.clock.steady_now() >= deadline)
      return fail("new receiver did not acknowledge startup");
    timing.sleep(startup_ack_poll);
  }
}

} // namespace

Result<void> restart_receiver_and_wait(const update::UpdateJobContext& context, bool source,
                                       const UpdaterTiming& timing, const update::VerifiedLauncher& launch) {
  const auto& receipt = source ? context.source : context.candidate;
  const auto& files = update::artifact_for_kind(receipt, context.job.kind).files;
  const auto root = context.job.install_root;
  // Held until the end, so no file can be swapped between this check and the receiver's start.
  auto held = TRY(update::verify_installed_files(files, root));
  const platform::OpenedObject* receiver_file = nullptr;
  for (std::size_t index = 0; index < files.size(); ++index)
    if (files[index].path == "tessaline-app.exe")
      receiver_file = &held[index];

  (void)platform::remove_file(context.folder / "started.json");
  (void)platform::remove_file(context.folder / abort_successor_name);

  const auto phase = source ? update::JobPhase::restarting_source : update::JobPhase::restarting;
  TRY_VOID(enter_restart_phase(context, phase, timing));

  auto started = launch(root / "tessaline-app.exe",
                        {"--update-job", context.job.id, "--update-token", context.job.token}, root, receiver_file);
  if (!started)
    return std::unexpected(process_outcome_uncertain(started.error().error));

  TRY_VOID(name_started_receiver(context, phase, started->identity, timing));
  update::pass_point(timing.pass, "launched");
  return wait_for_startup_ack(context, *started, receipt, timing);
}

} // namespace tessaline::updater
