/*
 * Covers the records of an update job from their text up to their changes on disk: formats, folder
 * lookup, size limits, legal phase moves, the journal lock and writes that are cut off. The phase
 * checks are called directly with a journal and a time, while persist_update_journal applies them
 * to the stored file under the lock. Tests of waiting use virtual time and count the sleeps. The
 * lock and crash tests fork real child processes, since they need a second holder or a writer that
 * can be killed.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/update/job_phases.hpp"
#include "app/update/journal_state.hpp"
#include "app/update/update_jobs.hpp"
#include "app/update/update_record_codecs.hpp"
#include "app/update/update_record_writers.hpp"
#include "app/update/update_state_files.hpp"
#include "platform/file_replace.hpp"
#include "tests/app/update/update_test_support.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::update {
namespace {

using enum JobPhase;

template <typename T> std::string verdict(const Result<T>& result) { return result ? "ok" : result.error().message; }

const std::string job_id(32, 'a');
const std::string job_token(64, '7');

// Its creation time, 1,700,000,000 s, is the moment of consent against which the journal tests set
// their clocks.
Job sample_job() {
  return Job{.schema = 1,
             .id = job_id,
             .token = job_token,
             .created_at = 1'700'000'000,
             .install_root = "/opt/tessaline",
             .kind = PackageKind::portable,
             .source_version = "1.2.3",
             .receiver = {.pid = 42, .created = 133'000'000'000'000'000, .executable = "/opt/tessaline/app"},
             .candidate_digest = std::string(64, 'c'),
             .source_digest = std::string(64, 'd'),
             .reopen_settings = true};
}

// Builds a journal in any phase without checking that a job could reach it; the move tests rely on
// that for their starting points.
Journal sample_journal(JobPhase phase = prepared, bool mutated = false) {
  return Journal{.schema = 1,
                 .job_id = job_id,
                 .token = job_token,
                 .phase = phase,
                 .mutated = mutated,
                 .message = "Prepared",
                 .installer_exit = std::nullopt,
                 .candidate_process = std::nullopt};
}

TEST(UpdateRecordWriters, WriteCompactInKeyOrderAndReadBack) {
  const Job job = sample_job();
  // The exact text fixes the order of the keys, the missing white space and the large creation
  // time written as an integer. A change to any of them alters the stored format even if the
  // record still reads back.
  EXPECT_EQ(*write_job(job), R"({"schema":1,"id":")" + job_id + R"(","token":")" + job_token +
                                 R"(","created_at":1700000000,"install_root":"/opt/tessaline","kind":"portable",)"
                                 R"("source_version":"1.2.3","receiver":{"pid":42,"created":133000000000000000,)"
                                 R"("executable":"/opt/tessaline/app"},"candidate_digest":")" +
                                 std::string(64, 'c') + R"(","source_digest":")" + std::string(64, 'd') +
                                 R"(","reopen_settings":true})");
  EXPECT_EQ(*parse_job(*write_job(job)), job);

  Journal journal = sample_journal(rolling_back, true);
  EXPECT_EQ(*write_journal(journal), R"({"schema":1,"job_id":")" + job_id + R"(","token":")" + job_token +
                                         R"(","phase":"rolling_back","mutated":true,"message":"Prepared",)"
                                         R"("installer_exit":null,"candidate_process":null})");
  // Both optional fields were null in the text above. Now they are set, so that this form is read
  // back as well.
  journal.installer_exit = 3010;
  journal.candidate_process = job.receiver;
  EXPECT_EQ(*parse_journal(*write_journal(journal)), journal);

  const Ack ack{.schema = 1,
                .job_id = job_id,
                .token = job_token,
                .role = "helper",
                .version = "1.3.0",
                .process = job.receiver,
                .executable_sha256 = std::string(64, 'e')};
  EXPECT_EQ(*parse_ack(*write_ack(ack)), ack);
  EXPECT_EQ(*write_pending_marker({1, job_id, job_token}),
            R"({"schema":1,"job_id":")" + job_id + R"(","token":")" + job_token + R"("})");
  EXPECT_EQ(*write_process_identity(job.receiver),
            R"({"pid":42,"created":133000000000000000,"executable":"/opt/tessaline/app"})");
}

TEST(UpdateRecordWriters, PathThatIsNotUtf8CannotBeWritten) {
  Job job = sample_job();
  // 0xff is not valid anywhere in UTF-8. The path is refused instead of being written in a changed
  // form.
  job.receiver.executable = std::string("/opt/\xff");
  EXPECT_EQ(verdict(write_job(job)), "path contains invalid UTF-8 characters");
  EXPECT_EQ(verdict(write_process_identity(job.receiver)), "path contains invalid UTF-8 characters");
}

TEST(UpdateJobIdentifiers, Formats) {
  struct Case {
    std::string text;
    bool id;
    bool token;
  };
  // An ID is 32 and a token 64 lower-case hex digits. The cases miss each length by one and put in
  // a capital or the letter g, and no text passes as both.
  const std::vector<Case> cases = {
      {std::string(32, 'f'), true, false},        {"0123456789abcdef0123456789abcdef", true, false},
      {std::string(31, 'a'), false, false},       {std::string(33, 'a'), false, false},
      {std::string(31, 'a') + "A", false, false}, {std::string(31, 'a') + "g", false, false},
      {std::string(64, '0'), false, true},        {std::string(63, '0'), false, false},
      {std::string(65, '0'), false, false},       {std::string(63, '0') + "F", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_job_id(c.text), c.id) << c.text;
    EXPECT_EQ(is_job_token(c.text), c.token) << c.text;
  }
}

TEST(UpdateJobIdentifiers, UpdatesRootFollowsLocalApplicationData) {
  struct Case {
    const char* name;
    std::optional<std::string> local, xdg, profile, home;
    std::string expected;
  };
  // The first variable with a value wins, in the order LOCALAPPDATA, XDG_DATA_HOME, USERPROFILE,
  // HOME. The last two get .local/share added. An empty value counts as missing, so the fifth case
  // falls through to HOME.
  const std::vector<Case> cases = {
      {"local app data", "/l", "/x", "/p", "/h", "/l/Tessaline/Updates"},
      {"data home", std::nullopt, "/x", "/p", "/h", "/x/Tessaline/Updates"},
      {"inside the profile", std::nullopt, std::nullopt, "/p", "/h", "/p/.local/share/Tessaline/Updates"},
      {"home as the profile", std::nullopt, std::nullopt, std::nullopt, "/h", "/h/.local/share/Tessaline/Updates"},
      {"empty data home", "", "", std::nullopt, "/h", "/h/.local/share/Tessaline/Updates"},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "LOCALAPPDATA is unavailable"},
      {"only empty values", "", "", "", "", "LOCALAPPDATA is unavailable"},
  };
  for (const auto& c : cases) {
    // All four are set in every pass, so that values from the real environment cannot decide a
    // case.
    testing::ScopedEnvironment local("LOCALAPPDATA", c.local), xdg("XDG_DATA_HOME", c.xdg),
        profile("USERPROFILE", c.profile), home("HOME", c.home);
    auto root = updates_root();
    EXPECT_EQ(root ? root->string() : root.error().message, c.expected) << c.name;
  }
  testing::ScopedEnvironment local("LOCALAPPDATA", "/l");
  EXPECT_EQ(*job_directory(job_id), std::filesystem::path("/l/Tessaline/Updates") / job_id);
  EXPECT_EQ(verdict(job_directory(std::string(31, 'a') + "A")), "invalid update job ID");
}

TEST(UpdateStateFiles, LimitIsInclusive) {
  testing::ScratchFolder scratch;
  const auto at_limit = scratch.path() / "at";
  const auto over_limit = scratch.path() / "over";
  testing::write_bytes(at_limit, std::string(state_file_limit, ' '));
  testing::write_bytes(over_limit, std::string(state_file_limit + 1, ' '));
  EXPECT_EQ(read_state_bytes(at_limit)->size(), state_file_limit);
  EXPECT_EQ(verdict(read_state_bytes(over_limit)), "update state exceeds limit");
  // The writer applies the same limit as the reader and refuses before it creates the file;
  // otherwise it could leave a record that nobody can read back.
  EXPECT_EQ(verdict(write_state_bytes(scratch.path() / "new", std::string(state_file_limit + 1, ' '))),
            "update state exceeds limit");
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "new"));

  // A record padded with white space up to the limit still reads.
  std::string marker = *write_pending_marker({1, job_id, job_token});
  // White space after the record counts towards the limit but does not disturb the parser.
  marker.append(state_file_limit - marker.size(), ' ');
  ASSERT_TRUE(write_state_bytes(scratch.path() / "marker", marker));
  EXPECT_EQ(read_pending_marker_file(scratch.path() / "marker")->job_id, job_id);
  EXPECT_NE(verdict(read_job_file(scratch.path() / "missing")), "ok");
}

// Every pair of phases, each from a journal that could make the move if it were listed.
TEST(JobPhaseTransitions, TableOfMoves) {
  // Lists the permitted targets for each of the 11 phases. Moves not listed must be refused, so a
  // new permitted move has to be added here too. Two phases may follow themselves: rolling_back
  // and recovery_required.
  const std::array<std::pair<JobPhase, std::vector<JobPhase>>, 11> legal = {{
      {prepared, {closing, cancelled}},
      {closing, {applying, cancelled}},
      {applying, {restarting, rolling_back, recovery_required, reboot_required}},
      {restarting, {rolling_back, complete, recovery_required}},
      {rolling_back, {rolling_back, restarting_source, recovery_required, reboot_required}},
      {restarting_source, {rolling_back, rolled_back, recovery_required}},
      {complete, {}},
      {cancelled, {}},
      {rolled_back, {}},
      {recovery_required, {rolling_back, recovery_required}},
      {reboot_required, {}},
  }};
  const std::uint64_t consent = 1'700'000'000;
  for (const auto& [from, targets] : legal) {
    // Walks through the phases by number and relies on reboot_required being the last one. A phase
    // added after it would not be tried as a target.
    for (int t = 0; t <= static_cast<int>(reboot_required); ++t) {
      const auto to = static_cast<JobPhase>(t);
      // Before applying, a journal must not be mutated, and later phases need it to be. The flag
      // follows that, so a refused pair fails because of the table and not because of the flag.
      const bool before_apply = from == prepared || from == closing;
      Journal journal = sample_journal(from, !before_apply);
      const Journal before = journal;
      // Only the move to applying carries the authorization to change the installation. The time
      // of consent + 10 seconds lies well within the permitted 600.
      const bool flag = to == applying;
      auto moved = check_phase_transition(consent, journal, to, "next", flag, consent + 10);
      const std::string name = fmt::format("{} -> {}", job_phase_name(from), job_phase_name(to));
      const bool listed = std::ranges::find(targets, to) != targets.end();
      if (listed) {
        EXPECT_TRUE(moved) << name << ": " << verdict(moved);
        EXPECT_EQ(journal.phase, to) << name;
        EXPECT_EQ(journal.message, "next") << name;
        // The stored flag is the old one or the new one: a move can set it but not clear it.
        EXPECT_EQ(journal.mutated, before.mutated || flag) << name;
      } else {
        // reboot_required has no targets either, but it is refused with the general message and
        // does not count as terminal here.
        const bool terminal = from == complete || from == cancelled || from == rolled_back;
        EXPECT_EQ(verdict(moved),
                  terminal ? "terminal update job cannot transition" : "illegal updater phase transition")
            << name;
        // The journal is passed in to be changed, so a refused move must leave every field as it
        // was.
        EXPECT_EQ(journal, before) << name;
      }
    }
  }
}

TEST(JobPhaseTransitions, ChecksOfEachMove) {
  struct Case {
    const char* name;
    JobPhase from;
    bool journal_mutated;
    JobPhase to;
    bool flag;
    std::int64_t age; // seconds since consent; negative lies in the future
    std::string expected;
  };
  const std::string expired = "update consent expired or is in the future";
  const std::string authorization = "mutation phase requires durable apply authorization";
  // Consent lasts 600 seconds inclusive and must not lie in the future. It is checked for closing
  // and applying, while a late cancel or rollback still goes through. Cancelling fails once the
  // installation may have been changed, and applying demands the flag that authorizes the change.
  const std::vector<Case> cases = {
      {"consent 600 s old", prepared, false, closing, false, 600, "ok"},
      {"consent 601 s old", prepared, false, closing, false, 601, expired},
      {"consent in the future", prepared, false, closing, false, -1, expired},
      {"closing asks mutation", prepared, false, closing, true, 0, "installation already started; cannot cancel"},
      {"closing when mutated", prepared, true, closing, false, 0, "update already entered apply"},
      {"cancel with mutation", closing, false, cancelled, true, 0, "installation already started; cannot cancel"},
      {"cancel when mutated", prepared, true, cancelled, false, 9999, "installation already started; cannot cancel"},
      {"cancel late", closing, false, cancelled, false, 9999, "ok"},
      {"apply without flag", closing, false, applying, false, 0, authorization},
      {"apply late", closing, false, applying, true, 601, expired},
      {"apply when mutated", closing, true, applying, true, 0, "update already entered apply"},
      {"restart unmutated", applying, false, restarting, false, 0, authorization},
      {"rollback late", rolling_back, true, rolling_back, false, 99999, "ok"},
  };
  const std::uint64_t consent = 1'700'000'000;
  for (const auto& c : cases) {
    Journal journal = sample_journal(c.from, c.journal_mutated);
    // The time is added up in signed numbers, so an age of -1 gives 1,699,999,999, one second
    // before the consent.
    auto moved = check_phase_transition(consent, journal, c.to, "m", c.flag,
                                        static_cast<std::uint64_t>(static_cast<std::int64_t>(consent) + c.age));
    EXPECT_EQ(verdict(moved), c.expected) << c.name;
  }
}

TEST(JobPhaseTransitions, MutationStaysOnceAuthorised) {
  const std::uint64_t consent = 1'700'000'000;
  Journal journal = sample_journal(closing);
  ASSERT_TRUE(check_phase_transition(consent, journal, applying, "Applying", true, consent));
  // Each of these moves passes false for the flag and comes 5000 seconds after the consent. The
  // mutated mark must survive the whole chain, because recovery depends on knowing that the
  // installation may have been changed.
  for (JobPhase next : {rolling_back, rolling_back, restarting_source, recovery_required, rolling_back}) {
    ASSERT_TRUE(check_phase_transition(consent, journal, next, "later", false, consent + 5000));
    EXPECT_TRUE(journal.mutated);
  }
}

TEST(JobPhaseTransitions, ClockBefore1970CountsAsZero) {
  // A negative clock gives 0 and does not wrap round to a huge unsigned time.
  ManualClock clock(-5000);
  EXPECT_EQ(unix_now_secs(clock), 0u);
  clock.set_unix_millis(1'700'000'000'999);
  EXPECT_EQ(unix_now_secs(clock), 1'700'000'000u);
  Journal journal = sample_journal();
  // The time becomes 0 and the consent is 1, so the consent lies in the future and is refused.
  EXPECT_EQ(verdict(check_phase_transition(1, journal, closing, "m", false, unix_now_secs(ManualClock(-1)))),
            "update consent expired or is in the future");
}

TEST(RecoveryAuthorization, Cases) {
  struct Case {
    const char* name;
    JobPhase phase;
    bool mutated;
    bool recovery;
    std::uint64_t age;
    std::string expected;
  };
  // Finished jobs are refused in both modes. Recovery needs a mutated journal in a suitable phase
  // but has no time limit; a normal run needs an unmutated journal that is not past closing, and a
  // consent of at most 600 seconds.
  const std::vector<Case> cases = {
      {"spent complete", complete, true, true, 0, "update job is spent; replay refused"},
      {"spent cancelled", cancelled, false, false, 0, "update job is spent; replay refused"},
      {"recovery unapplied", applying, false, true, 0, "unapplied job cannot authorize recovery"},
      {"recovery closing", closing, true, true, 0, "invalid recovery phase"},
      {"recovery late", recovery_required, true, true, 99999, "ok"},
      {"run past closing", applying, false, false, 0, "update already entered apply"},
      {"run mutated", prepared, true, false, 0, "update already entered apply"},
      {"run at 600 s", closing, false, false, 600, "ok"},
      {"run at 601 s", prepared, false, false, 601, "update consent expired or is in the future"},
  };
  for (const auto& c : cases) {
    // The consent is at second 100, so an age of 600 asks at second 700 and passes, while 601 asks
    // at 701 and fails.
    EXPECT_EQ(verdict(check_recovery_authorization(100, sample_journal(c.phase, c.mutated), c.recovery, 100 + c.age)),
              c.expected)
        << c.name;
  }
}

using test::VirtualWait;

// A child process that takes the journal lock and holds it until its pipe closes.
class LockHolder {
public:
  // Uses two pipes: the child reports on ready whether it got the lock, then waits on release. The
  // child closes its own copy of the writing end of release; with that copy open it would not see
  // the end of the pipe. It leaves through _exit, so it does not run the test program's exit
  // handlers.
  explicit LockHolder(const std::filesystem::path& folder) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0)
      throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      auto lock = platform::try_open_exclusive(folder / ".journal.lock");
      const char ok = lock && lock->lock ? '1' : '0';
      (void)!::write(ready[1], &ok, 1);
      // Blocks until the parent closes its end, which makes the read return with nothing. The lock
      // lives in this process until then.
      char ignored;
      (void)!::read(release[0], &ignored, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = '0';
    // Waits for the child's report, so the lock is settled when the constructor returns. A child
    // that dies early sends nothing, and held_ stays false.
    held_ = ::read(ready[0], &ok, 1) == 1 && ok == '1';
    ::close(ready[0]);
  }
  // The pipe has to be closed before waiting, since the child ends only when it closes. After
  // waitpid the child is gone and its lock with it.
  ~LockHolder() {
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool held() const { return held_; }

private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

TEST(JournalLock, AnotherProcessHoldingItTimesOutAfterFiveSeconds) {
  testing::ScratchFolder scratch;
  VirtualWait wait;
  {
    LockHolder holder(scratch.path());
    ASSERT_TRUE(holder.held());
    EXPECT_EQ(verdict(lock_journal_state(scratch.path(), wait.timing())),
              "journal state lock timed out; consent was not changed");
    // Tries at 0, 10, ..., 5000 ms: the try at exactly the deadline is the last one.
    EXPECT_EQ(wait.sleeps, 500);
  }
  // Its end released it.
  EXPECT_TRUE(lock_journal_state(scratch.path(), wait.timing()));
  // The file stays after the release. Whether it is locked counts, not whether it exists.
  EXPECT_TRUE(std::filesystem::exists(scratch.path() / ".journal.lock"));
}

TEST(JournalLock, SecondHolderInTheSameProcessWaitsAndLinksAreRefused) {
  testing::ScratchFolder scratch;
  VirtualWait wait;
  auto first = lock_journal_state(scratch.path(), wait.timing());
  ASSERT_TRUE(first);
  // The lock also excludes a second holder in the same process, not just other processes.
  EXPECT_EQ(verdict(lock_journal_state(scratch.path(), wait.timing())),
            "journal state lock timed out; consent was not changed");
  first->reset();
  EXPECT_TRUE(lock_journal_state(scratch.path(), wait.timing()));

  testing::ScratchFolder linked;
  // The link leads to a file that does not exist. Opening through it would create that file, which
  // the last check rules out.
  std::filesystem::create_symlink(scratch.path() / "elsewhere", linked.path() / ".journal.lock");
  EXPECT_EQ(verdict(lock_journal_state(linked.path(), wait.timing())), "journal lock is a reparse point");
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "elsewhere"));
}

TEST(PersistJournal, MovesUnderTheLockAndRefusalsLeaveTheFile) {
  testing::ScratchFolder scratch;
  VirtualWait wait;
  // 100 seconds after the consent of the sample job, so closing is still permitted.
  wait.clock.set_unix_millis(1'700'000'100'000);
  const Job job = sample_job();
  const auto path = scratch.path() / "journal.json";
  ASSERT_TRUE(write_state_bytes(path, *write_journal(sample_journal())));

  auto closing_journal = persist_update_journal(scratch.path(), job, closing, "Closing", false, wait.timing());
  ASSERT_TRUE(closing_journal) << closing_journal.error().message;
  // The returned journal and the stored one must agree, because the caller goes on with the
  // returned one.
  EXPECT_EQ(*read_journal(scratch.path(), job), *closing_journal);

  const std::string before = testing::read_bytes(path);
  // Closing to applying is a legal move, but without the flag it lacks the authorization. The file
  // must stay the same to the byte.
  EXPECT_EQ(verdict(persist_update_journal(scratch.path(), job, applying, "Applying", false, wait.timing())),
            "mutation phase requires durable apply authorization");
  EXPECT_EQ(testing::read_bytes(path), before);

  Job other = job;
  // The journal belongs to a job by ID and token together; the ID still matches here.
  other.token = std::string(64, '8');
  EXPECT_EQ(verdict(read_journal(scratch.path(), other)), "journal identity mismatch");
}

// A journal change writes with the journal's own policy: a move another program briefly holds up is tried again.
TEST(PersistJournal, AMoveHeldUpOnceIsTriedAgain) {
  testing::ScratchFolder scratch;
  VirtualWait wait;
  wait.clock.set_unix_millis(1'700'000'100'000);
  const Job job = sample_job();
  ASSERT_TRUE(write_state_bytes(scratch.path() / "journal.json", *write_journal(sample_journal())));
  int moves = 0;
  // The hook fails the first move with a sharing violation and lets later ones through. Two calls
  // in all show one retry.
  platform::set_move_fault([&](const std::filesystem::path&, const std::filesystem::path&) {
    return moves++ == 0 ? std::optional<platform::FileFailure>(platform::FileFailure{
                              "The file is in use (os error 32)", platform::FileFailureKind::sharing_violation})
                        : std::nullopt;
  });
  const auto moved = persist_update_journal(scratch.path(), job, closing, "Closing", false, wait.timing());
  // The hook applies beyond this call and refers to the local counter, so it is removed before an
  // assertion can leave the test.
  platform::set_move_fault(nullptr);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moves, 2);
  EXPECT_EQ(read_journal(scratch.path(), job)->phase, closing);
}

// A writer killed at any moment leaves a whole record, old or new.
TEST(StateFileCrashSafety, KilledWriterLeavesOldOrNewRecord) {
  const Job job = sample_job();
  Journal old_journal = sample_journal(closing);
  Journal new_journal = sample_journal(applying, true);
  // The new records carry 50,000 to 70,000 bytes of filler and the old ones are short. A file cut
  // off halfway would therefore equal neither, and all of them still fit the size limit.
  new_journal.message = std::string(60'000, 'n');
  const Ack old_ack{1, job_id, job_token, "helper", "1.0.0", job.receiver, std::string(64, 'a')};
  Ack new_ack = old_ack;
  new_ack.version = std::string(50'000, '9');
  Job new_job = job;
  new_job.source_version = std::string(70'000, '1');

  // Each record comes with its own reader, so the surviving file is also checked as a record of
  // its type.
  struct Case {
    const char* name;
    std::string old_bytes, new_bytes;
    std::function<std::string(const std::filesystem::path&)> read;
  };
  const std::vector<Case> cases = {
      {"job", *write_job(job), *write_job(new_job), [](const auto& p) { return verdict(read_job_file(p)); }},
      {"journal", *write_journal(old_journal), *write_journal(new_journal),
       [](const auto& p) { return verdict(read_journal_file(p)); }},
      {"ack", *write_ack(old_ack), *write_ack(new_ack), [](const auto& p) { return verdict(read_ack_file(p)); }},
  };
  for (const auto& c : cases) {
    // The round sets how many writes finish before the signal: round 0 reports after the first
    // write, round 7 after the eighth. The kill thus falls after new and old records in turn.
    for (int round = 0; round < 8; ++round) {
      testing::ScratchFolder scratch;
      const auto path = scratch.path() / "state.json";
      ASSERT_TRUE(write_state_bytes(path, c.old_bytes));
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(ready[0]);
        const char go = 'g';
        // The child writes both texts in turn without end and never returns to the test program;
        // only the kill stops it.
        for (long i = 0;; ++i) {
          (void)write_state_bytes(path, i % 2 == 0 ? c.new_bytes : c.old_bytes);
          if (i == round)
            (void)!::write(ready[1], &go, 1);
        }
      }
      ::close(ready[1]);
      char go;
      // Blocks until the child has finished the agreed number of writes. The child goes on
      // writing, so the kill can land in the middle of a later one.
      ASSERT_EQ(::read(ready[0], &go, 1), 1);
      ::close(ready[0]);
      ::kill(pid, SIGKILL);
      // The file may be read only after waitpid. The signal alone does not prove that the writer
      // has stopped, and a late write could change the file between the two checks below.
      int status = 0;
      ::waitpid(pid, &status, 0);
      const std::string bytes = testing::read_bytes(path);
      EXPECT_TRUE(bytes == c.old_bytes || bytes == c.new_bytes) << c.name << " round " << round;
      EXPECT_EQ(c.read(path), "ok") << c.name << " round " << round;
    }
  }
}

} // namespace
} // namespace tessaline::update
