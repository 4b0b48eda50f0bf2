/*
 * Drives the updater's wait for the receiver's exit with real processes and a virtual clock, so
 * that a 30 s deadline passes without 30 s of waiting. A test starts a job, opens the processes to
 * wait for and scripts through close_after or waiter.at_time what happens in the polls; wait then
 * hands the clock, the sleeper and the waiter to wait_for_receiver_exit. The acknowledgement files
 * in the job folder, the journal and the clock together decide the verdict. ShutdownWaitAfterExit
 * starts from a receiver that has already gone and passes no processes, which leaves just the
 * checks that follow the exits.
 */
#include "app/updater/shutdown_wait.hpp"

#include <gtest/gtest.h>

#include "app/update/journal_state.hpp"
#include "app/update/update_record_writers.hpp"
#include "app/update/update_state_files.hpp"
#include "tests/app/updater/updater_job_support.hpp"

namespace tessaline::updater::test {
namespace {

using namespace std::chrono_literals;

// Real milliseconds, unlike the virtual times below: how long a process that was asked to close
// may take to go.
constexpr std::uint32_t exit_grace_ms = 10000;

class ShutdownWait : public ::testing::Test {
protected:
  // The receiver in `mode` and the job it consented to.
  void start_job(const std::string& mode) {
    receiver = installation.start("tessaline-app.exe", {"receiver", mode});
    context.emplace(installation.create_job(clock));
    // Taken last, so that close_after and elapsed count from the start of the wait and not from
    // the set-up.
    started = clock.steady_now();
  }
  update::ProcessIdentity start_settings(const std::string& mode) {
    return installation.start("tessaline-settings.exe", {"settings", mode});
  }
  // Called while the processes still run, before anything asks them to close, so that each
  // identity can be opened.
  std::vector<update::OpenedProcess> open(const std::vector<update::ProcessIdentity>& identities) {
    auto opened = open_product_processes(identities);
    EXPECT_TRUE(opened) << opened.error().message;
    return std::move(*opened);
  }
  // Asks the probes to close once `after` has passed on the virtual clock; then each gets real time to exit, except
  // the one that is meant to keep running.
  void close_after(std::chrono::milliseconds after, std::optional<std::uint32_t> stays = std::nullopt) {
    // The value returned is the real time the process gets in this poll. Before `after` has passed
    // it is 0, so the polls up to then cost virtual time only.
    waiter.at_time = [this, after, stays](const update::OpenedProcess& process) -> std::uint32_t {
      if (clock.steady_now() - started < after)
        return 0;
      // The waiter calls this for each process and in each poll, but the request to close is made
      // once.
      if (!asked) {
        installation.ask_to_close(*context);
        asked = true;
      }
      // An empty optional equals no process ID, so without `stays` every process gets the time to
      // exit.
      return stays == process.identity.pid ? 0 : exit_grace_ms;
    };
  }
  // With an empty span there is nothing to poll, and the result comes from the later checks alone.
  Result<void> wait(std::span<const update::OpenedProcess> processes) {
    return wait_for_receiver_exit(processes, cancel, *context, {clock, sleep, waiter});
  }
  std::chrono::steady_clock::duration elapsed() const { return clock.steady_now() - started; }

  ManualClock clock{1'700'000'000'000};
  // Moves the virtual clock by the delay and returns at once.
  files::Sleeper sleep = [this](std::chrono::milliseconds delay) { clock.advance(delay); };
  VirtualWaiter waiter{clock};
  std::atomic<bool> cancel{false};
  // Belongs to one receiver: a test that starts a second one has to reset it, or close_after never
  // asks that one to close.
  bool asked = false;
  UpdaterInstallation installation;
  update::ProcessIdentity receiver;
  std::optional<update::UpdateJobContext> context;
  std::chrono::steady_clock::time_point started;
};

TEST_F(ShutdownWait, ReceiverAndSettingsWindowReleaseTheInstallation) {
  start_job("release-ack");
  const auto settings = start_settings("ui-ack");
  const auto processes = open({receiver, settings});
  close_after(0ms);
  EXPECT_EQ(verdict(wait(processes)), "ok");
  EXPECT_TRUE(fs::exists(context->folder / "receiver-released.json"));
  EXPECT_TRUE(fs::exists(context->folder / ("ui-" + std::to_string(settings.pid) + ".json")));
}

TEST_F(ShutdownWait, TheRealWaiterSeesTheProcessesGo) {
  receiver = installation.start("tessaline-app.exe", {"receiver", "release-ack"});
  context.emplace(installation.create_job(system_clock()));
  const auto processes = open({receiver, start_settings("ui-ack")});
  // Asked before the wait, because the system waiter has no at_time hook that could do it during a
  // poll.
  installation.ask_to_close(*context);
  const files::Sleeper real_sleep = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
  EXPECT_EQ(verdict(wait_for_receiver_exit(processes, cancel, *context,
                                           {system_clock(), real_sleep, system_process_waiter()})),
            "ok");
}

TEST_F(ShutdownWait, ReleaseMarkersFollowTheProcess) {
  // Real paths: executables are compared as the files they resolve to.
  const auto app = fs::canonical(installation.install / "tessaline-app.exe");
  const auto settings = fs::canonical(installation.install / "tessaline-settings.exe");
  const update::ProcessIdentity job_receiver{4321, 99, app};
  // A process counts as the receiver only when ID, creation time and executable all agree. {4321,
  // 100, app} has the receiver's ID and file but was created at 100 instead of 99, so it is
  // expected to leave "ui-4321.json"; the path spelled with "." resolves to the same file and
  // still names the receiver.
  const struct {
    update::ProcessIdentity exited;
    ReleaseMarker expected;
  } cases[] = {
      {job_receiver, {"receiver-released.json", "receiver-released", "tessaline-app.exe"}},
      {{4321, 99, installation.install / "." / "tessaline-app.exe"},
       {"receiver-released.json", "receiver-released", "tessaline-app.exe"}},
      {{4321, 99, settings}, {"ui-4321.json", "ui-saved", "tessaline-settings.exe"}},
      {{4321, 100, app}, {"ui-4321.json", "ui-saved", "tessaline-settings.exe"}},
      {{77, 12, settings}, {"ui-77.json", "ui-saved", "tessaline-settings.exe"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(release_marker_for(c.exited, job_receiver), c.expected) << c.exited.pid << " " << c.exited.created;
}

TEST_F(ShutdownWait, ASettingsWindowMustLeaveTheMarkerOfItsOwnId) {
  start_job("release-ack");
  const auto settings = start_settings("exit-without-ack");
  // A valid acknowledgement of that window, under another ID's name.
  const update::Ack ack{1,
                        context->job.id,
                        context->job.token,
                        "ui-saved",
                        "0.3.0",
                        settings,
                        update::test::sha_hex(installation.current_files["tessaline-settings.exe"])};
  // One above the window's own ID, so the content is valid and only the file name is wrong.
  const auto wrong_name = context->folder / ("ui-" + std::to_string(settings.pid + 1) + ".json");
  ASSERT_TRUE(update::write_state_bytes(wrong_name, update::write_ack(ack).value()));
  const auto processes = open({receiver, settings});
  close_after(0ms);
  const auto own_name = context->folder / ("ui-" + std::to_string(settings.pid) + ".json");
  // The expected text is the error of reading the absent file under the window's own name, taken
  // here while that file does not exist yet.
  EXPECT_EQ(verdict(wait(processes)), update::read_ack_file(own_name).error().message);
  // Under its own name the same acknowledgement passes.
  fs::rename(wrong_name, own_name);
  EXPECT_EQ(verdict(wait({})), "ok");
}

TEST_F(ShutdownWait, OneDeadlineForAllProcesses) {
  start_job("release-ack");
  const auto settings = start_settings("ignore-closing");
  const auto processes = open({receiver, settings});
  // The receiver leaves at 20 s and the settings window stays. If each process had 30 s of its
  // own, the wait would last until 50 s; the expected 30 s shows that both share one deadline.
  close_after(20s, settings.pid);
  EXPECT_EQ(verdict(wait(processes)), "Tessaline did not exit; installation was not started");
  EXPECT_EQ(elapsed(), 30s);
  // The failure of the wait as a whole does not undo what the receiver left.
  EXPECT_TRUE(fs::exists(context->folder / "receiver-released.json"));
}

TEST_F(ShutdownWait, AnExitInThePollThatPassesTheDeadlineCounts) {
  start_job("release-ack");
  const auto processes = open({receiver});
  // No poll before 30 s lets the receiver go, and the one at exactly 30 s does. The wait must
  // therefore look at the exit before it looks at the deadline, or this run would fail.
  close_after(30s);
  EXPECT_EQ(verdict(wait(processes)), "ok");
  EXPECT_EQ(elapsed(), 30s);
}

TEST_F(ShutdownWait, AReceiverThatKeepsRunningFailsAtTheDeadline) {
  start_job("ignore-closing");
  const auto processes = open({receiver});
  close_after(0ms, receiver.pid);
  EXPECT_EQ(verdict(wait(processes)), "Tessaline did not exit; installation was not started");
  EXPECT_EQ(elapsed(), 30s);
  // 30 s in 300 waits for the one process is a poll every 100 ms.
  EXPECT_EQ(waiter.waits, 300);
}

TEST_F(ShutdownWait, CancellingIsSeenWithinOnePoll) {
  start_job("ignore-closing");
  const auto processes = open({receiver});
  // The flag is raised inside the poll that reaches 700 ms. One more poll would move the clock to
  // 800 ms, so the elapsed time below shows that the wait stops right there.
  waiter.at_time = [this](const update::OpenedProcess&) -> std::uint32_t {
    if (elapsed() >= 700ms)
      cancel = true;
    return 0;
  };
  EXPECT_EQ(verdict(wait(processes)), "cancelled before installation");
  EXPECT_EQ(elapsed(), 700ms);
  // Set before the wait, nothing is waited for.
  EXPECT_EQ(verdict(wait(processes)), "cancelled before installation");
  // The flag is still set from the first wait, so the second returns without moving the clock.
  EXPECT_EQ(elapsed(), 700ms);
}

TEST_F(ShutdownWait, AReceiverThatExitsWithoutItsAcknowledgementFails) {
  start_job("exit-without-ack");
  const auto processes = open({receiver});
  close_after(0ms);
  // Read before the wait, while the receiver has left nothing, which gives the error of a missing
  // acknowledgement.
  const auto expected = update::read_ack_file(context->folder / "receiver-released.json").error().message;
  EXPECT_EQ(verdict(wait(processes)), expected);
  // The failure comes with the exit itself; the wait does not hold out until the deadline for a
  // file that can no longer appear.
  EXPECT_LT(elapsed(), 1s);
}

TEST_F(ShutdownWait, ForeignOrDamagedAcknowledgementsAreRefused) {
  // Each change spoils one field of an otherwise valid acknowledgement, so the message tells which
  // check refused it. Token and role share one message, creation time and version another, and the
  // executable's hash has its own.
  const struct {
    const char* expected;
    std::function<void(update::Ack&)> change;
  } cases[] = {
      {"ACK identity mismatch", [](update::Ack& ack) { ack.token = std::string(64, '0'); }},
      {"ACK identity mismatch", [](update::Ack& ack) { ack.role = "ui-saved"; }},
      {"ACK process/version mismatch", [](update::Ack& ack) { ack.process.created += 1; }},
      {"ACK process/version mismatch", [](update::Ack& ack) { ack.version = "0.4.0"; }},
      {"ACK executable hash mismatch", [](update::Ack& ack) { ack.executable_sha256 = std::string(64, 'a'); }},
  };
  for (const auto& c : cases) {
    // The request to close of the round before must not reach the new receiver.
    fs::remove(installation.close_file());
    // Left set, it would keep close_after from asking this round's receiver, which would then run
    // until the deadline.
    asked = false;
    start_job("exit-without-ack");
    // Written in the receiver's place before the wait. The receiver runs in a mode that leaves no
    // acknowledgement, so this one is what the wait reads.
    update::Ack ack{1,
                    context->job.id,
                    context->job.token,
                    "receiver-released",
                    "0.3.0",
                    receiver,
                    update::test::sha_hex(installation.current_files["tessaline-app.exe"])};
    c.change(ack);
    ASSERT_TRUE(update::write_state_bytes(context->folder / "receiver-released.json", update::write_ack(ack).value()));
    const auto processes = open({receiver});
    close_after(0ms);
    EXPECT_EQ(verdict(wait(processes)), c.expected);
    // No receiver of one round may still be running when the next round starts its own.
    installation.wait_gone(receiver);
  }
}

// The checks after every process is gone; none of them changes a file.
class ShutdownWaitAfterExit : public ShutdownWait {
protected:
  void SetUp() override {
    start_job("release-ack");
    installation.ask_to_close(*context);
    installation.wait_gone(receiver);
    // The request has done its work; left in place it would also reach the processes a test starts
    // later.
    fs::remove(installation.close_file());
  }
  // Full path to full content for the files directly in the job folder and the installation.
  // Comparing two of these shows a file added, removed or changed.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& folder : {context->folder, installation.install})
      for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
          files[entry.path().string()] = testing::read_bytes(entry.path());
    return files;
  }
  // Writes the record directly instead of through a phase change, so the table can go from any
  // phase to any other, such as from complete to cancelled.
  void write_journal(update::JobPhase phase, bool mutated) {
    auto journal = update::read_journal(context->folder, context->job).value();
    journal.phase = phase;
    journal.mutated = mutated;
    ASSERT_TRUE(update::write_state_bytes(context->folder / "journal.json", update::write_journal(journal).value()));
  }
};

TEST_F(ShutdownWaitAfterExit, AnotherProductProcessStillRunning) {
  const auto before = snapshot();
  start_settings("ignore-closing");
  EXPECT_EQ(verdict(wait({})), "another Tessaline process is still running");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ShutdownWaitAfterExit, TheJournalMustStillAllowTheInstallation) {
  // The phase is judged before the flag: complete with mutated set is reported as spent, not as
  // having entered apply. For closing the flag alone decides, as false passes and true is refused.
  const struct {
    update::JobPhase phase;
    bool mutated;
    const char* expected;
  } cases[] = {
      {update::JobPhase::prepared, false, "ok"},
      {update::JobPhase::closing, false, "ok"},
      {update::JobPhase::complete, true, "update job is spent; replay refused"},
      {update::JobPhase::cancelled, false, "update job is spent; replay refused"},
      {update::JobPhase::rolled_back, true, "update job is spent; replay refused"},
      {update::JobPhase::closing, true, "update already entered apply"},
      {update::JobPhase::applying, true, "update already entered apply"},
  };
  for (const auto& c : cases) {
    write_journal(c.phase, c.mutated);
    const auto before = snapshot();
    EXPECT_EQ(verdict(wait({})), c.expected) << update::job_phase_name(c.phase) << " " << c.mutated;
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(ShutdownWaitAfterExit, TheConsentMayBeTenMinutesOld) {
  // The job keeps its creation time in seconds, the clock runs in milliseconds.
  const auto consent = static_cast<std::int64_t>(context->job.created_at) * 1000;
  // The age counts in whole seconds: 600'999 ms is still 600 s and passes, 601'000 ms is 601 s and
  // does not. A consent from one second in the future is refused with the same message.
  const struct {
    std::int64_t now;
    const char* expected;
  } cases[] = {
      {consent + 600'000, "ok"},
      {consent + 600'999, "ok"},
      {consent + 601'000, "update consent expired or is in the future"},
      {consent - 1000, "update consent expired or is in the future"},
  };
  for (const auto& c : cases) {
    clock.set_unix_millis(c.now);
    EXPECT_EQ(verdict(wait({})), c.expected) << c.now - consent;
  }
  // The last case left the clock a second before the consent. At age 0 the consent is valid, so
  // the refusal can only come from the cancellation.
  clock.set_unix_millis(consent);
  cancel = true;
  EXPECT_EQ(verdict(wait({})), "cancelled before installation");
}

} // namespace
} // namespace tessaline::updater::test
