/*
 * Tests how the settings window gives way to an updater that is about to replace the program. The
 * fixture builds the files of a staged job on disk together with a live helper process, and each
 * test adds a journal whose phase decides whether updater_takes_over answers true. Job, journal,
 * marker and acknowledgement have to carry the same job id and token. The last test uses no files:
 * it puts a scripted answer into the status poll and checks how often it is asked and that a
 * takeover ends the poll.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/bin/settings/status_poll.hpp"
#include "app/bin/settings/update_takeover.hpp"
#include "app/update/process_checks.hpp"
#include "app/update/update_handover.hpp"
#include "app/update/update_record_writers.hpp"
#include "app/update/update_state_files.hpp"
#include "platform/file_replace.hpp"
#include "tests/app/update/staged_job_support.hpp"
#include "tests/app/update/update_test_support.hpp"

namespace tessaline::settings_app {
namespace {

using namespace std::chrono_literals;
using update::JobPhase;

const std::string archive_bytes = "portable archive bytes";

std::string manifest_for(const std::string& version, std::uint64_t release_seq) {
  auto manifest = update::test::manifest_json_for(version, release_seq);
  // A reference into the JSON, so the edits land in the manifest. Size and hash have to describe
  // archive_bytes, the content that SetUp writes as portable.zip.
  auto& portable = manifest["artifacts"][1];
  portable["size"] = archive_bytes.size();
  portable["sha256"] = update::test::sha_hex(archive_bytes);
  for (auto& artifact : manifest["artifacts"]) {
    // The third file of each artifact stands for the helper, which is a copy of cat here, so its
    // size and hash are taken from those bytes.
    artifact["files"][2]["size"] = update::test::cat_helper_bytes().size();
    artifact["files"][2]["sha256"] = update::test::sha_hex(update::test::cat_helper_bytes());
  }
  return manifest.dump();
}

// A staged job of this installation whose updater (a running copy of cat) has taken it and said so, with the
// installation's pending marker naming it: all an updater leaves before it asks the programs to close.
class UpdaterTakeover : public ::testing::Test, protected update::test::StagedJobFolders {
protected:
  // The order matters: the folders come first, the helper's file is written before it is started,
  // and its acknowledgement is taken from the running process. The journal is left out, since its
  // phase is what the tests vary.
  void SetUp() override {
    create_private_folders();
    // The same two texts go into the receipts and into the job, so that they agree with each
    // other.
    const auto source = manifest_for("1.2.3", 1000002000003ull);
    const auto candidate = manifest_for("1.2.4", 1000002000004ull);
    write_receipt("current-v1", source);
    write_receipt("updates-v1", candidate);
    ASSERT_TRUE(update::write_state_bytes(folder() / "job.json", *update::write_job(portable_job(source, candidate))));
    testing::write_bytes(folder() / "portable.zip", archive_bytes);
    write_helper();
    helper.emplace(folder());
    ASSERT_TRUE(update::write_state_bytes(folder() / "helper-ready.json", *update::write_ack(helper->ack())));
    ASSERT_TRUE(update::write_state_bytes(
        install() / ".tessaline-update.pending.json",
        *update::write_pending_marker({1, update::test::staged_job_id, update::test::staged_job_token})));
    // Consent is given for a few minutes from the job's creation: the clock stands shortly after it.
    clock.set_unix_millis(1'700'000'100'000);
  }

  void set_journal(JobPhase phase) {
    const update::Journal journal{
        1, update::test::staged_job_id, update::test::staged_job_token, phase, false, "m", std::nullopt, std::nullopt};
    ASSERT_TRUE(update::write_state_bytes(folder() / "journal.json", *update::write_journal(journal)));
  }

  // The program's own acknowledgement, for this installation as the job names it.
  UpdateTakeoverServices services() {
    // Starts from the program's own services so that the acknowledgement is really written. Only
    // the search is redirected to the test's installation, receipt trust and clock, with a wait
    // that returns at once, and warnings are collected.
    auto own = default_update_takeover_services();
    own.find_closing_job = [this] {
      return update::check_update_shutdown(install(), update::test::test_receipt_trust(),
                                           update::JournalTiming{clock, [](std::chrono::milliseconds) {}});
    };
    own.warn = [this](std::string_view message) { warnings.emplace_back(message); };
    return own;
  }

  std::filesystem::path own_ack() const {
    // The process id is part of the name: process 1234 would write ui-1234.json.
    return folder() / ("ui-" + std::to_string(platform::current_process_id()) + ".json");
  }

  ManualClock clock;
  // Empty until SetUp has written the file that the helper runs from.
  std::optional<update::test::RunningHelper> helper;
  std::vector<std::string> warnings;
};

TEST_F(UpdaterTakeover, AClosingJobGetsTheWindowsAcknowledgementAndClosesIt) {
  set_journal(JobPhase::closing);
  // In the closing phase the window first writes its acknowledgement and then reports the
  // takeover; the file is read back below.
  EXPECT_TRUE(updater_takes_over(services()));
  EXPECT_TRUE(warnings.empty());
  const auto ack = update::read_ack_file(own_ack());
  ASSERT_TRUE(ack) << ack.error().message;
  EXPECT_EQ(ack->role, "ui-saved");
  EXPECT_EQ(ack->job_id, update::test::staged_job_id);
  EXPECT_EQ(ack->token, update::test::staged_job_token);
  EXPECT_EQ(ack->process.pid, static_cast<std::uint32_t>(platform::current_process_id()));
}

TEST_F(UpdaterTakeover, APreparedJobLeavesTheWindowAlone) {
  set_journal(JobPhase::prepared);
  EXPECT_FALSE(updater_takes_over(services()));
  // Before the closing phase no acknowledgement may exist, as it would tell the updater that this
  // window is done.
  EXPECT_FALSE(std::filesystem::exists(own_ack()));
}

TEST_F(UpdaterTakeover, AFailedAcknowledgementIsLoggedAndTheWindowClosesAnyway) {
  set_journal(JobPhase::closing);
  auto failing = services();
  failing.acknowledge = [](const update::UpdateJobContext&) -> Result<void> { return fail("disk full"); };
  // The result stays true after the failed write, so the error costs a warning and does not keep
  // the window open.
  EXPECT_TRUE(updater_takes_over(failing));
  EXPECT_EQ(warnings, std::vector<std::string>{"[settings] could not acknowledge the update: disk full"});
}

// The poll asks at its first pass and then once a second of its clock; when the updater takes over, the UI loop is
// told to close and the poll ends.
TEST(UpdaterTakeoverPoll, AskedOnceASecondAndClosesTheWindow) {
  ManualClock clock;
  auto [sender, events] = make_ui_event_channel([](const platform::WindowMessage&) { return true; });
  auto [wake, wakes] = channels::unbounded<PollWake>();
  // Each queued token starts the next pass at once, so only the reads move the clock. Thirty are
  // more than the ten needed, and `wake` stays open, so it is the takeover that ends the poll.
  for (int i = 0; i < 30; ++i)
    (void)wake.try_send(PollWake{});
  std::vector<std::int64_t> asked_at;
  int reads = 0;
  StatusPollServices<int> services;
  services.clock = &clock;
  services.read_fresh_status = [&] {
    ++reads;
    clock.advance(200ms);
    return std::optional<int>(reads);
  };
  services.updater_takes_over = [&] {
    // Taken relative to the ManualClock's starting time, so the first question is at 0.
    asked_at.push_back(clock.unix_millis() - 1'700'000'000'000);
    return asked_at.size() == 3;
  };
  LatestStatusSlot<int> slot;
  run_status_poll(services, slot, sender, std::move(wakes));
  // Each read adds 200 ms, so five passes make a second and the questions fall on passes 1, 6 and
  // 11. The third is answered with true before pass 11 reads, which leaves 10 reads.
  EXPECT_EQ(asked_at, (std::vector<std::int64_t>{0, 1000, 2000}));
  EXPECT_EQ(reads, 10);
  std::vector<std::size_t> kinds;
  while (auto event = events.try_recv())
    kinds.push_back(event->index());
  EXPECT_EQ(kinds, (std::vector<std::size_t>{2, 7})) << "one status, then the quit";
}

} // namespace
} // namespace tessaline::settings_app
