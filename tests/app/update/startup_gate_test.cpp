/*
 * Tests the check made at program start, which lets the start go on, recognises it as an update's
 * successor, or refuses it, and on the way may cancel a job, remove its marker or launch a
 * recovery. SetUp writes a complete job to disk, and each test then changes the journal, the
 * installed files, the marker or the arguments before calling gate. Files, the install gate and
 * the helper process are real. Time, the program's own identity and the recovery launch are
 * supplied by the fixture, so waits take no real time and launches are only recorded.
 */
#include "app/update/startup_gate.hpp"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/update/installation_checks.hpp"
#include "app/update/process_checks.hpp"
#include "app/update/update_record_writers.hpp"
#include "app/update/update_state_files.hpp"
#include "platform/child_process.hpp"
#include "support/crypto/sha256.hpp"
#include "support/hex.hpp"
#include "tests/app/update/staged_job_support.hpp"
#include "tests/app/update/update_test_support.hpp"

namespace tessaline::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <typename T> std::string verdict(const Result<T>& result) { return result ? "ok" : result.error().message; }

using test::sha_hex;
const std::string& job_id = test::staged_job_id;
const std::string& job_token = test::staged_job_token;

// The updater of both versions is the staged helper.
const std::string& helper_bytes() { return test::cat_helper_bytes(); }

// What each installation file holds in a version.
std::string file_bytes(const std::string& version, std::string_view name) {
  // The updater has the same bytes in both versions, so installing either one leaves it equal to
  // the staged helper.
  if (name == "tessaline-updater.exe")
    return helper_bytes();
  // For example "1.2.3 README.txt". Versions of equal length give files of equal length, so mixing
  // them up shows in the digest and not in the size.
  return version + " " + std::string(name);
}

std::string manifest_for(const std::string& version, std::uint64_t release_seq) {
  auto manifest = test::manifest_json_for(version, release_seq);
  for (auto& artifact : manifest["artifacts"]) {
    for (auto& file : artifact["files"]) {
      // Size and digest are computed from the same function that install_version writes with. If
      // the two drifted apart, the file checks would fail in every test.
      const std::string bytes = file_bytes(version, file["path"].get<std::string>());
      file["size"] = bytes.size();
      file["sha256"] = sha_hex(bytes);
    }
  }
  return manifest.dump();
}

const ReceiptTrust& trust() { return test::test_receipt_trust(); }

// The staged job's updater, started from the job folder, with its acknowledgement written.
struct RunningHelper : test::RunningHelper {
  explicit RunningHelper(const fs::path& folder) : test::RunningHelper(folder) {
    // The base class has already started the process by now, so the acknowledgement carries its
    // actual identity.
    EXPECT_TRUE(write_state_bytes(folder / "helper-ready.json", *write_ack(ack())));
  }
};

struct RecordedLaunch {
  fs::path executable;
  std::vector<std::string> arguments;
  fs::path working_folder;
};

// A job of 1.2.3 (installed) to 1.2.4 (candidate) under a private updates root, with its pending marker in the
// installation folder, and the gate's services on a virtual clock.
class StartupGate : public ::testing::Test, protected test::StagedJobFolders {
protected:
  // Leaves the state most tests start from: version 1.2.3 installed, a job in phase prepared that
  // has changed nothing, a pending marker, and no helper running.
  void SetUp() override {
    create_private_folders();
    // The same two strings are written as receipts and hashed into the job. The job names the
    // receipts by digest, so they must not be built differently in the two places.
    const std::string source = manifest_for("1.2.3", 1000002000003ull);
    const std::string candidate = manifest_for("1.2.4", 1000002000004ull);
    write_receipt("current-v1", source);
    write_receipt("updates-v1", candidate);
    job = portable_job(source, candidate);
    ASSERT_TRUE(write_state_bytes(folder() / "job.json", *write_job(job)));
    set_journal(JobPhase::prepared, false);
    write_helper();
    install_version("1.2.3");
    ASSERT_TRUE(write_state_bytes(marker(), *write_pending_marker({1, job_id, job_token})));
    // A made-up process; it only has to equal the one that a test records in the journal as the
    // candidate.
    own = ProcessIdentity{4242, 99, install() / "tessaline-app.exe"};
  }

  // Replaces the whole journal. The optional last argument is the process recorded as the one
  // allowed to start as successor; leaving it out means none is recorded yet.
  void set_journal(JobPhase phase, bool mutated, std::optional<ProcessIdentity> candidate = std::nullopt) {
    const Journal journal{1, job_id, job_token, phase, mutated, "m", std::nullopt, std::move(candidate)};
    ASSERT_TRUE(write_state_bytes(folder() / "journal.json", *write_journal(journal)));
  }
  Journal journal() const { return read_journal_file(folder() / "journal.json").value(); }
  // Rewrites each installation file, so it also brings back a removed one and undoes a test's
  // damage.
  void install_version(const std::string& version) {
    for (const std::string_view name : installation_file_names) {
      testing::write_bytes(install() / name, file_bytes(version, name));
      fs::permissions(install() / name, fs::perms::owner_all);
    }
  }

  StartupGateServices services(platform::PackageIdentity package = platform::PackageIdentity::unpackaged) {
    return StartupGateServices{
        .package = package,
        .installation_folder = [this]() -> Result<fs::path> { return install(); },
        .trust = []() -> Result<ReceiptTrust> { return trust(); },
        .own_version = "1.2.4",
        .own_identity = [this]() -> Result<ProcessIdentity> { return own; },
        .timing = JournalTiming{clock, sleep},
        .launch_recovery = [this](const fs::path& executable, const std::vector<std::string>& arguments,
                                  const fs::path& working) -> std::expected<void, LaunchFailure> {
          // Recorded before the error is considered, so a refused launch would be counted as well.
          launches.push_back({executable, arguments, working});
          if (launch_error)
            return std::unexpected(LaunchFailure{false, Error{*launch_error}});
          return {};
        },
    };
  }
  // Builds the services anew for each call, so changes a test makes to the fixture beforehand take
  // effect.
  Result<std::optional<UpdateJobContext>> gate(std::vector<std::string> arguments = {}, bool successor = true) {
    return check_update_startup(arguments, successor, services());
  }

  fs::path marker() const { return install() / ".tessaline-update.pending.json"; }

  Job job;
  ProcessIdentity own;
  ManualClock clock{1'700'000'100'000};
  int sleeps = 0;
  // Moves the virtual clock by the time asked for. Without that, a loop that polls until a
  // deadline would never reach it.
  files::Sleeper sleep = [this](std::chrono::milliseconds delay) {
    ++sleeps;
    clock.advance(delay);
  };
  std::vector<RecordedLaunch> launches;
  std::optional<std::string> launch_error;
};

TEST_F(StartupGate, NoMarkerStartsNormally) {
  fs::remove(marker());
  auto outcome = gate();
  ASSERT_TRUE(outcome) << verdict(outcome);
  EXPECT_FALSE(outcome->has_value());
  // Without a marker the unfinished job in the updates folder is not touched, so its phase stays
  // as SetUp wrote it.
  EXPECT_EQ(journal().phase, JobPhase::prepared);
}

TEST_F(StartupGate, FinishedJobWithVerifiedFilesLosesItsMarker) {
  struct Case {
    JobPhase phase;
    const char* installed;
  };
  // Each phase is paired with the version it should have left behind: the candidate after
  // complete, the source after rolled_back or cancelled.
  for (const auto& c :
       {Case{JobPhase::complete, "1.2.4"}, Case{JobPhase::rolled_back, "1.2.3"}, Case{JobPhase::cancelled, "1.2.3"}}) {
    // The previous round removed the marker, so it has to be written again.
    ASSERT_TRUE(write_state_bytes(marker(), *write_pending_marker({1, job_id, job_token})));
    set_journal(c.phase, c.phase != JobPhase::cancelled);
    install_version(c.installed);
    auto outcome = gate();
    ASSERT_TRUE(outcome) << job_phase_name(c.phase) << ": " << verdict(outcome);
    EXPECT_FALSE(outcome->has_value());
    EXPECT_FALSE(fs::exists(marker())) << job_phase_name(c.phase);
  }
}

TEST_F(StartupGate, FinishedJobWhoseFilesDifferKeepsTheMarkerAndRefuses) {
  set_journal(JobPhase::complete, true);
  install_version("1.2.3"); // the candidate was never installed after all
  // Both versions' files have equal lengths, so the size matches and the digest is what differs.
  EXPECT_EQ(verdict(gate()), "update file digest mismatch");
  // With the marker still there, the next start will look at the job again.
  EXPECT_TRUE(fs::exists(marker()));
}

TEST_F(StartupGate, JobInterruptedBeforeItChangedAnythingIsCancelled) {
  // Uses SetUp's state unchanged: phase prepared, nothing mutated and no helper alive.
  auto outcome = gate();
  ASSERT_TRUE(outcome) << verdict(outcome);
  EXPECT_FALSE(outcome->has_value());
  const auto cancelled = journal();
  EXPECT_EQ(cancelled.phase, JobPhase::cancelled);
  EXPECT_EQ(cancelled.message, "Interrupted before installation");
  EXPECT_FALSE(cancelled.mutated);
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_TRUE(launches.empty());
}

TEST_F(StartupGate, LiveHelperKeepsTheInstallation) {
  set_journal(JobPhase::applying, true);
  RunningHelper helper(folder());
  // The journal is the same as in the recovery test below, but here the helper still runs, so the
  // start is refused and no recovery is launched.
  EXPECT_EQ(verdict(gate()), "update helper is still active");
  EXPECT_TRUE(fs::exists(marker()));
  EXPECT_TRUE(launches.empty());
}

TEST_F(StartupGate, JobInterruptedWhileChangingStartsTheRecovery) {
  set_journal(JobPhase::applying, true);
  install_version("1.2.4");
  // One file is from 1.2.3, one is missing and the others are from 1.2.4. Recovery accepts this
  // mixture because each file present matches one of the two versions.
  testing::write_bytes(install() / "README.txt", file_bytes("1.2.3", "README.txt")); // half changed
  fs::remove(install() / "THIRD_PARTY_NOTICES.txt");                                 // an absent file is no obstacle
  // Even a successful launch refuses this start, since the recovery has to work on the
  // installation.
  EXPECT_EQ(verdict(gate()), "An interrupted update needs recovery; the recovery window has opened");
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].executable, folder() / "tessaline-updater.exe");
  EXPECT_EQ(launches[0].arguments, (std::vector<std::string>{"--job", job_id, "--token", job_token, "--recover"}));
  EXPECT_EQ(launches[0].working_folder, folder());
  EXPECT_TRUE(fs::exists(marker()));
  // The recovery run takes the gate itself, so the gate let go of it before the launch.
  EXPECT_TRUE(acquire_install_gate(install()));

  // The gate taken in the check above was released at the end of that statement, so this second
  // run can take it again. A failed launch passes its own message on.
  launch_error = "the shell refused the launch";
  EXPECT_EQ(verdict(gate()), "the shell refused the launch");
}

TEST_F(StartupGate, RecoveryRefusals) {
  set_journal(JobPhase::applying, true);
  testing::write_bytes(install() / "tessaline-settings.exe", "neither version");
  EXPECT_EQ(verdict(gate()), "installation changed outside this job; recovery refused");
  // Puts the settings program right again, so that only the staged updater is wrong in the second
  // half.
  install_version("1.2.3");
  testing::write_bytes(folder() / "tessaline-updater.exe", "another helper");
  EXPECT_EQ(verdict(gate()), "update file length mismatch");
  EXPECT_TRUE(launches.empty());
}

TEST_F(StartupGate, SuccessorNamedByTheJournalRuns) {
  RunningHelper helper(folder());
  install_version("1.2.4");
  // The journal names this very process as the candidate, which is what authorises the successor.
  set_journal(JobPhase::restarting, true, own);
  auto outcome = gate({"--update-job", job_id, "--update-token", job_token});
  ASSERT_TRUE(outcome) << verdict(outcome);
  ASSERT_TRUE(outcome->has_value());
  EXPECT_EQ((*outcome)->job, job);
  // The recorded process is found at the first look, so there is no waiting.
  EXPECT_EQ(sleeps, 0);
}

TEST_F(StartupGate, SuccessorRefusals) {
  RunningHelper helper(folder());
  install_version("1.2.4");
  const std::vector<std::string> successor = {"--update-job", job_id, "--update-token", job_token};

  set_journal(JobPhase::restarting, true); // the updater has not recorded the process yet
  EXPECT_EQ(verdict(gate(successor)), "successor is not the helper-owned process");
  EXPECT_EQ(sleeps, 100); // polls at 0, 50 ms, ..., 5 s
  // The virtual clock started at zero, so its reading is the total time slept: 100 times 50 ms is
  // 5 s.
  EXPECT_EQ(clock.steady_now().time_since_epoch(), std::chrono::steady_clock::duration(5s));

  // The job's source is 1.2.3, while the installed files and the program's own version are 1.2.4,
  // so a restart into the source does not fit.
  set_journal(JobPhase::restarting_source, true, own);
  EXPECT_EQ(verdict(gate(successor)), "current-version receipt does not match the installed version");
  // The recorded process is the right one, but an update still being applied does not permit a
  // start.
  set_journal(JobPhase::applying, true, own);
  EXPECT_EQ(verdict(gate(successor)), "job does not authorize startup");
  set_journal(JobPhase::restarting, true, own);
  // Only the last letter differs, so the length still matches and the refusal has to come from the
  // digest.
  testing::write_bytes(install() / "tessaline-app.exe", "1.2.4 tessaline-app.exX");
  EXPECT_EQ(verdict(gate(successor)), "update file digest mismatch");
  // Refused for the arguments, although the installed file is still wrong too.
  EXPECT_EQ(verdict(gate(successor, false)), "invalid successor arguments");
}

TEST_F(StartupGate, GateHeldByAnUpdaterRefusesTheStart) {
  auto held = acquire_install_gate(install());
  ASSERT_TRUE(held);
  const auto refused = verdict(gate());
  EXPECT_TRUE(refused.starts_with("another updater owns this installation: ")) << refused;
  // Tries at 0, 20, ..., 980 ms are 50 in all, with 49 sleeps between them.
  EXPECT_EQ(sleeps, 49); // tried every 20 ms for a second first
}

// Another start's look holds the gate for a moment only: this start waits for it and goes on.
TEST_F(StartupGate, AGateHeldForAMomentIsWaitedFor) {
  fs::remove(marker());
  auto held = acquire_install_gate(install());
  ASSERT_TRUE(held);
  // Replaced before gate is called, because services hands the sleeper over then. The third sleep
  // releases the gate, so the next try succeeds and the count stays at 3.
  sleep = [&](std::chrono::milliseconds delay) {
    if (++sleeps == 3)
      held->reset();
    clock.advance(delay);
  };
  auto outcome = gate();
  ASSERT_TRUE(outcome) << verdict(outcome);
  EXPECT_FALSE(outcome->has_value());
  EXPECT_EQ(sleeps, 3);
}

TEST_F(StartupGate, PackageIdentityDecidesFirst) {
  auto held = acquire_install_gate(install()); // a packaged start never looks at the installation
  auto packaged = check_update_startup({}, true, services(platform::PackageIdentity::packaged));
  ASSERT_TRUE(packaged) << verdict(packaged);
  EXPECT_FALSE(packaged->has_value());
  // The held gate would refuse an unpackaged start. "--update" passes, being shorter than the
  // "--update-" that is refused below.
  EXPECT_EQ(verdict(check_update_startup(std::vector<std::string>{"--update"}, true,
                                         services(platform::PackageIdentity::packaged))),
            "ok");
  for (const std::string argument : {"--update-job", "--update-"})
    EXPECT_EQ(verdict(check_update_startup(std::vector<std::string>{argument}, true,
                                           services(platform::PackageIdentity::packaged))),
              "in-app update startup is unavailable for this installation")
        << argument;
  // An unknown identity refuses even a start without arguments.
  EXPECT_EQ(verdict(check_update_startup({}, true, services(platform::PackageIdentity::unknown))),
            "cannot determine package identity; update startup refused");
}

TEST_F(StartupGate, AMarkerThatCannotBeLookedUpRefusesTheStart) {
  // A folder whose marker path is longer than the system takes, while the gate file beside it still fits.
  fs::path deep = scratch.path();
  // The marker's name has 30 characters, so with its separator the path comes to 4070 + 31 = 4101,
  // past Linux's limit of 4096.
  const std::size_t wanted = 4070;
  while (deep.string().size() + 1 < wanted) {
    // One character is set aside for the separator. At length 4000 the room is 69, and 4000 + 1 +
    // 69 gives 4070. Parts are cut at 200 because a single name may have at most 255 bytes.
    const std::size_t room = wanted - deep.string().size() - 1;
    deep /= std::string(std::min<std::size_t>(room, 200), 'd');
  }
  // The loop also stops one character short, at 4069, since a separator without a name would not
  // help. This catches a scratch path whose length leads there.
  ASSERT_EQ(deep.string().size(), wanted);
  fs::create_directories(deep);
  auto s = services();
  s.installation_folder = [deep]() -> Result<fs::path> { return deep; };
  auto refused = check_update_startup({}, true, s);
  ASSERT_FALSE(refused);
  // The failed lookup must not be taken for a missing marker, which would let the start go on.
  // Only the beginning and end of the message are compared.
  EXPECT_TRUE(refused.error().message.starts_with("cannot look up ")) << refused.error().message;
  EXPECT_TRUE(refused.error().message.ends_with("File name too long")) << refused.error().message;
}

} // namespace
} // namespace tessaline::update
