/*
 * Runs the update worker on the test's own thread with a stubbed job and checks what it leaves in
 * two channels, one for progress lines and one for the outcome. The first test gives it the
 * journal of a real job on disk, the second a journal read that fails.
 */
#include "app/updater/update_worker.hpp"

#include <gtest/gtest.h>

#include "app/update/journal_state.hpp"
#include "tests/app/updater/updater_job_support.hpp"

namespace tessaline::updater::test {
namespace {

// A job left for repair: the worker tells the dialog the journal's message, read from the real job, before the outcome.
TEST(UpdateWorker, ARepairOutcomeComesAfterTheJournalsMessage) {
  // Must outlive the job: its destructor writes the release file, then waits up to ten seconds for
  // each program started here.
  UpdaterInstallation installation;
  ManualClock clock;
  // A job is only made for a running receiver of the installation.
  (void)installation.start("tessaline-app.exe", {"receiver", "release-ack"});
  const auto context = installation.create_job(clock);
  const files::Sleeper sleep = [](std::chrono::milliseconds) {};
  // Written in this order so that the last message is the one read back below; "Waiting" or
  // "Applying" there would mean a stale entry.
  for (const auto& [phase, message, mutated] :
       {std::tuple{update::JobPhase::closing, "Waiting", false},
        std::tuple{update::JobPhase::applying, "Applying", true},
        std::tuple{update::JobPhase::recovery_required,
                   "Installer exit was not recorded; preserve files for manual recovery", true}})
    ASSERT_TRUE(update::persist_update_journal(context.folder, context.job, phase, message, mutated, {clock, sleep}));
  const UpdateRequest request{context.job.id, context.job.token, false};
  const auto journal = read_job_journal_message(request, test_receipt_trust());
  ASSERT_TRUE(journal) << journal.error().message;
  EXPECT_EQ(*journal, "Installer exit was not recorded; preserve files for manual recovery");

  // The journal is the same in all three passes, so the outcome alone decides whether its message
  // is sent.
  for (const auto outcome : {UpdateOutcome::RecoveryRequired, UpdateOutcome::RebootRequired, UpdateOutcome::Complete}) {
    auto [progress, progress_end] = channels::unbounded<ProgressUpdate>();
    auto [sender, outcome_end] = channels::unbounded<OutcomeMessage>();
    // The stubbed job sends no progress itself, so a line found in the channel can only come from
    // the worker.
    UpdateWorkerServices services{
        .run_job = [outcome](const UpdateRequest&, const ProgressSender&,
                             const std::atomic<bool>&) -> Result<UpdateOutcome> { return outcome; },
        .journal_message = [](const UpdateRequest& got) { return read_job_journal_message(got, test_receipt_trust()); },
    };
    run_update_worker(request, std::move(progress), std::move(sender), std::make_shared<std::atomic<bool>>(false),
                      services);
    const auto line = progress_end.try_recv();
    if (outcome == UpdateOutcome::Complete) {
      EXPECT_FALSE(line.has_value());
    } else {
      EXPECT_EQ(line, (ProgressUpdate{*journal, false}));
    }
    EXPECT_EQ(outcome_end.try_recv(), OutcomeMessage{outcome});
    // The only message was taken above, so an answer here means the channel has closed, which
    // needs the moved-in sender to be destroyed.
    EXPECT_TRUE(outcome_end.poll().has_value()) << "the worker let go of its sender";
  }
}

// A journal that cannot be read changes nothing but the missing line: the outcome still goes out.
TEST(UpdateWorker, AnUnreadableJournalIsDropped) {
  auto [progress, progress_end] = channels::unbounded<ProgressUpdate>();
  auto [sender, outcome_end] = channels::unbounded<OutcomeMessage>();
  UpdateWorkerServices services{
      .run_job = [](const UpdateRequest&, const ProgressSender&, const std::atomic<bool>&) -> Result<UpdateOutcome> {
        // Complete would prove nothing here, as it sends no journal line even when the journal is
        // readable.
        return UpdateOutcome::RecoveryRequired;
      },
      .journal_message = [](const UpdateRequest&) -> Result<std::string> { return fail("journal is gone"); },
  };
  // An empty request will do because both stubs ignore it.
  run_update_worker(UpdateRequest{}, std::move(progress), std::move(sender), std::make_shared<std::atomic<bool>>(false),
                    services);
  // The error text must not turn up as a progress line either.
  EXPECT_FALSE(progress_end.try_recv().has_value());
  EXPECT_EQ(outcome_end.try_recv(), OutcomeMessage{UpdateOutcome::RecoveryRequired});
}

} // namespace
} // namespace tessaline::updater::test
