#include "app/startup/receiver_main.hpp"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "app/config/config_members.hpp"
#include "app/logging/log_file.hpp"
#include "app/logging/start_logging.hpp"
#include "platform/data_directory.hpp"
#include "platform/named_mutex.hpp"
#include "platform/runtime_directory.hpp"
#include "tests/app/startup/fake_coordinator.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::startup {
namespace {

using namespace std::chrono_literals;
using testing::FakeCoordinator;

// Records which services the start-up called, in order, and plays every one of them.
class ReceiverHarness {
public:
  // Each service captures this and reads the fields when it is called, so a test may change
  // config, errors or outcomes up to run(). The harness must stay where it was built; its mutex
  // member already rules out copies and moves.
  ReceiverHarness() {
    services.check_update_startup =
        [this](std::span<const std::string> arguments) -> Result<std::optional<update::ActiveUpdateJob>> {
      note("gate");
      gate_arguments.assign(arguments.begin(), arguments.end());
      // The call is noted before the refusal, so a blocked start still shows "gate" in calls.
      if (gate_error)
        return fail("{}", *gate_error);
      return update_job;
    };
    services.start_logging = [this] { note("logging"); };
    services.load_config = [this] {
      note("load_config");
      return config;
    };
    services.read_existing_config = [this]() -> Result<std::optional<config::Config>> {
      note("read_existing_config");
      return existing_config;
    };
    services.remember_first_run = [this]() -> Result<config::Config> {
      note("remember_first_run");
      if (remember_error)
        return fail("{}", *remember_error);
      // Changes a copy, not the harness's own config. A coordinator that sees
      // initial_setup_presented set must therefore have been given the value returned here, not
      // the one from load_config.
      auto stored = config;
      stored.initial_setup_presented = true;
      return stored;
    };
    services.set_dpi_awareness = [this] { note("dpi"); };
    // The coordinator's run is not noted in calls, because it runs beside the main sequence and
    // would make the order unpredictable. Its traces are in the fields of FakeCoordinator.
    services.run_input_thread = [this](core::CoordinatorInputs inputs) { return coordinator.run(std::move(inputs)); };
    services.start_update_checker = [this](std::shared_ptr<records::SharedStatus>) {
      note("checker_start");
      // The handle carries the stop action, so "checker_stop" shows when the start-up code lets
      // the checker go.
      return UpdateCheckerHandle{[this] { note("checker_stop"); }};
    };
    services.run_tray = [this](tray::TrayInputs inputs) -> Result<tray::TrayOutcome> {
      note("tray");
      // What the tray was given is stored before the error is returned, so it can be checked in
      // tests where the tray fails too.
      tray_open_settings = inputs.open_settings;
      tray_had_barrier = inputs.barrier.has_value();
      if (auto status = records::lock_status(*inputs.status))
        tray_saw_mode = (*status)->pencil_mapping;
      if (tray_error)
        return fail("{}", *tray_error);
      return tray_outcome;
    };
    services.write_receiver_released_marker = [this](const update::ActiveUpdateJob& job, std::string_view file,
                                                     std::string_view role) -> Result<void> {
      // Reads the coordinator's ended flag at the moment of the call. The text thus proves the
      // order: after_join=true can only appear if the coordinator had finished before the marker
      // was written.
      note(fmt::format("marker {} {} {} after_join={}", job.job_id, file, role, coordinator.ended.load()));
      if (marker_error)
        return fail("{}", *marker_error);
      return {};
    };
    services.acknowledgement_wait = 10min; // a test that waited for it would time out
  }

  Result<void> run(std::vector<std::string> arguments = {"tessaline-app"}) {
    return receiver_main(arguments, services);
  }

  // Locked because services may be called from more than one thread.
  void note(std::string call) {
    std::lock_guard lock(mutex_);
    calls.push_back(std::move(call));
  }

  // Reads calls without the lock, so use it after run() has returned. The match is on the whole
  // string: "marker" alone would not find a marker entry, which also carries the job and file.
  bool called(std::string_view call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

  // Declared first, so the private session is set up before the other members and outlives them.
  testing::PrivateSession session;
  ReceiverServices services;
  FakeCoordinator coordinator;
  config::Config config;
  // Has three states: an error, a success without a configuration, and a success with one. The
  // default is the last, holding a default Config.
  Result<std::optional<config::Config>> existing_config = std::optional<config::Config>(config::Config{});
  std::optional<update::ActiveUpdateJob> update_job;
  // An empty one lets its service succeed; a set one becomes that service's error message.
  std::optional<std::string> gate_error, remember_error, tray_error, marker_error;
  tray::TrayOutcome tray_outcome = tray::Quit{};
  bool tray_open_settings = false;
  bool tray_had_barrier = false;
  // Stays empty if the tray never ran or could not lock the status, so comparing it with a mode
  // fails in both cases.
  std::optional<config::PencilMapping> tray_saw_mode;
  std::vector<std::string> calls;
  std::vector<std::string> gate_arguments;

private:
  std::mutex mutex_;
};

// Where the receiver's mutex leaves its file. If the file does not exist, start-up ended before it
// tried to take the mutex.
std::filesystem::path receiver_mutex_file(const testing::PrivateSession& session) {
  return session.runtime() / "tessaline" / "Brantmoor.Tessaline.Receiver.v1.mutex";
}

update::ActiveUpdateJob sample_job() { return {"/jobs/7", "job-7", "token-7", "/opt/tessaline", false}; }

TEST(ReceiverMain, NormalRunFollowsTheStartUpAndShutdownOrder) {
  ReceiverHarness harness;
  // Set so the test can follow the mode from the loaded configuration into the shared status,
  // where the tray reads it.
  harness.config.pencil_mapping = config::PencilMapping::Relative;
  testing::LogCapture log;
  ASSERT_TRUE(harness.run());
  // A default Config counts as a first run, which is why remember_first_run appears. The checker
  // starts before the tray and stops after it.
  EXPECT_EQ(harness.calls, (std::vector<std::string>{"gate", "logging", "load_config", "remember_first_run", "dpi",
                                                     "checker_start", "tray", "checker_stop"}));
  EXPECT_TRUE(harness.coordinator.saw_shutdown);
  // The number is the index of the command's alternative in its variant, so inserting an
  // alternative ahead of Shutdown changes it.
  EXPECT_EQ(harness.coordinator.command_kinds, (std::vector<std::size_t>{6})); // Shutdown only
  EXPECT_TRUE(harness.coordinator.config_seen.initial_setup_presented);        // the configuration as remembered
  EXPECT_FALSE(harness.coordinator.barrier_given);
  EXPECT_FALSE(harness.tray_had_barrier);
  EXPECT_EQ(harness.tray_saw_mode, config::PencilMapping::Relative);
  EXPECT_TRUE(harness.tray_open_settings);
  const auto lines = log.lines();
  // Asserted rather than expected, because the next checks index the first two lines.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "info Tessaline Windows v0.3.0");
  EXPECT_TRUE(lines[1].starts_with("info config: Config {")) << lines[1];
}

TEST(ReceiverMain, BlockedByAnUpdateWritesOneLineAndTouchesNothing) {
  ReceiverHarness harness;
  harness.gate_error = "job 7 is installing";
  ::testing::internal::CaptureStderr();
  auto result = harness.run();
  const auto error_output = ::testing::internal::GetCapturedStderr();
  // A start held back by an update is a success to the caller; the reason goes to standard error
  // alone.
  ASSERT_TRUE(result);
  EXPECT_EQ(error_output, "Tessaline startup blocked by update: job 7 is installing\n");
  EXPECT_EQ(harness.calls, std::vector<std::string>{"gate"});
  EXPECT_FALSE(std::filesystem::exists(receiver_mutex_file(harness.session)));
}

TEST(ReceiverMain, TheGateSeesTheArgumentsAfterTheProgramName) {
  ReceiverHarness harness;
  ASSERT_TRUE(harness.run({"tessaline-app", "--update-job", "id", "--update-token", "token"}));
  EXPECT_EQ(harness.gate_arguments, (std::vector<std::string>{"--update-job", "id", "--update-token", "token"}));
}

TEST(ReceiverMain, SecondInstanceLeavesQuietly) {
  ReceiverHarness harness;
  // The outer Result reports a failure to try; an empty optional inside means that somebody else
  // holds the mutex. Keeping first alive keeps the mutex taken during the run.
  auto first = platform::try_acquire_named_mutex(receiver_mutex_name);
  ASSERT_TRUE(first && first->has_value());
  ::testing::internal::CaptureStderr();
  auto result = harness.run();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(result);
  // The gate comes before the mutex, so a second instance still passes it, but it stops before
  // logging and leaves the first instance's log alone.
  EXPECT_EQ(harness.calls, std::vector<std::string>{"gate"});
  // The failed attempt must not disturb the holder.
  EXPECT_TRUE((*first)->holds());
}

TEST(ReceiverMain, TheMutexIsHeldWhileTheTrayRunsAndGivenBackAtTheEnd) {
  ReceiverHarness harness;
  // Optional, so a tray that never ran leaves it empty and the comparison with true fails instead
  // of passing by accident.
  std::optional<bool> busy_during_tray;
  harness.services.run_tray = [&](tray::TrayInputs) -> Result<tray::TrayOutcome> {
    auto probe = platform::try_acquire_named_mutex(receiver_mutex_name);
    // Busy means the attempt itself worked but brought no mutex; an error from the attempt does
    // not count.
    busy_during_tray = probe && !probe->has_value();
    return tray::Quit{};
  };
  ASSERT_TRUE(harness.run());
  EXPECT_EQ(busy_during_tray, true);
  auto after = platform::try_acquire_named_mutex(receiver_mutex_name);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->has_value());
}

TEST(ReceiverMain, UpdateRestartWithoutSavedSettingsFailsAndCreatesNoFile) {
  ReceiverHarness harness;
  harness.update_job = sample_job();
  harness.services.read_existing_config = [] { return config::read_config_locked(); }; // the real reader
  auto result = harness.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "saved settings are missing during update restart");
  // Reading for an update restart must not write a default file, as that would hide the loss of
  // the user's settings at the next start.
  EXPECT_FALSE(std::filesystem::exists(harness.session.home() / ".tessaline" / "config.toml"));
  EXPECT_FALSE(harness.called("load_config"));
  EXPECT_FALSE(harness.called("tray"));
}

TEST(ReceiverMain, UpdateRestartReadsTheSavedSettingsAndBuildsTheBarrier) {
  ReceiverHarness harness;
  harness.update_job = sample_job();
  config::Config saved;
  saved.pencil_test_completed = true; // not a first run
  harness.existing_config = std::optional<config::Config>(saved);
  ASSERT_TRUE(harness.run());
  EXPECT_TRUE(harness.called("read_existing_config"));
  EXPECT_FALSE(harness.called("load_config"));
  EXPECT_FALSE(harness.called("remember_first_run"));
  // Coordinator and tray must both get the barrier on an update restart; the normal run above
  // checks that neither does.
  EXPECT_TRUE(harness.coordinator.barrier_given);
  EXPECT_TRUE(harness.tray_had_barrier);
  EXPECT_FALSE(harness.tray_open_settings);
}

TEST(ReceiverMain, ConfigurationErrorOfAnUpdateRestartEndsStartUp) {
  ReceiverHarness harness;
  harness.update_job = sample_job();
  // The reader's error has to come back word for word, without falling back to load_config.
  harness.existing_config = fail("blocking config lock timed out");
  auto result = harness.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "blocking config lock timed out");
}

TEST(ReceiverMain, FirstRunThatCannotBeRememberedStillOpensSettings) {
  ReceiverHarness harness;
  harness.remember_error = "disk full";
  testing::LogCapture log;
  ASSERT_TRUE(harness.run());
  EXPECT_TRUE(harness.tray_open_settings);
  // The flag is still false because the run went on with the configuration as loaded, not with a
  // remembered one. Settings opens all the same.
  EXPECT_FALSE(harness.coordinator.config_seen.initial_setup_presented);
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "warning [config] failed to remember first-run Settings: disk full"),
            lines.end());
}

TEST(ReceiverMain, CoordinatorThatEndedBeforeTheQuitIsNotWaitedFor) {
  ReceiverHarness harness;
  // The coordinator is gone before the tray quits, so no Shutdown reaches it and its own error
  // becomes the result.
  harness.coordinator.fail_at_start = "USB transport failed to start";
  auto result = harness.run(); // the ten-minute wait would fail the test by its timeout
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "USB transport failed to start");
  EXPECT_FALSE(harness.coordinator.saw_shutdown);
}

TEST(ReceiverMain, MissingAcknowledgementOnlyDelaysTheQuit) {
  ReceiverHarness harness;
  harness.coordinator.on_shutdown = FakeCoordinator::OnShutdown::KeepAcknowledgementOpen;
  // Short enough to run out within the test. Running out of time must not turn a normal quit into
  // an error.
  harness.services.acknowledgement_wait = 20ms;
  testing::LogCapture log;
  ASSERT_TRUE(harness.run());
  EXPECT_TRUE(harness.coordinator.saw_shutdown);
}

TEST(ReceiverMain, HandOverWritesTheMarkerAfterTheJoinWithoutWaiting) {
  ReceiverHarness harness;
  harness.coordinator.on_shutdown = FakeCoordinator::OnShutdown::KeepAcknowledgementOpen;
  // A hand-over differs from a quit here: acknowledgement_wait keeps its ten minutes and the
  // acknowledgement stays open, so the test only finishes if the wait is skipped.
  harness.tray_outcome = tray::HandOver{sample_job()};
  ASSERT_TRUE(harness.run()); // a wait for the acknowledgement would last ten minutes
  // Being the last entry, the marker also comes after "checker_stop".
  EXPECT_EQ(harness.calls.back(), "marker job-7 receiver-released.json receiver-released after_join=true");
}

TEST(ReceiverMain, NormalQuitNeverWritesTheMarker) {
  ReceiverHarness harness;
  ASSERT_TRUE(harness.run());
  for (const auto& call : harness.calls)
    EXPECT_FALSE(call.starts_with("marker")) << call;
}

// One combination of failures at the end of a run. Several may be set at once; expected_error
// names the one that must be reported.
struct OutcomeCase {
  const char* name;
  bool coordinator_throws;
  std::optional<std::string> tray_error;
  std::optional<std::string> coordinator_error;
  bool release;
  std::optional<std::string> marker_error;
  std::optional<std::string> expected_error; // none: success
  bool marker_written;
};

class ReceiverOutcome : public ::testing::TestWithParam<OutcomeCase> {};

// The precedence is coordinator panic, tray error, coordinator error, then the hand-over with its
// marker. An earlier match hides the later ones and keeps the marker from being written.
TEST_P(ReceiverOutcome, FirstMatchWins) {
  const auto& param = GetParam();
  ReceiverHarness harness;
  harness.coordinator.throw_at_start = param.coordinator_throws;
  harness.coordinator.fail_at_end = param.coordinator_error;
  harness.tray_error = param.tray_error;
  harness.marker_error = param.marker_error;
  // Has no effect when tray_error is set too, since the fake tray returns its error before its
  // outcome. That is so in the Panic row.
  if (param.release)
    harness.tray_outcome = tray::HandOver{sample_job()};
  auto result = harness.run();
  if (param.expected_error) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, *param.expected_error);
  } else {
    EXPECT_TRUE(result);
  }
  bool marker = false;
  for (const auto& call : harness.calls)
    marker = marker || call.starts_with("marker");
  // Counts the attempt, not its success: in ReleaseMarkerError the fake notes the call and then
  // fails, so marker_written is true beside an expected error.
  EXPECT_EQ(marker, param.marker_written);
}

INSTANTIATE_TEST_SUITE_P(
    Precedence, ReceiverOutcome,
    ::testing::Values(
        OutcomeCase{"Panic", true, "tray broke", std::nullopt, true, std::nullopt, "coordinator thread panicked",
                    false},
        OutcomeCase{"TrayOverCoordinator", false, "tray broke", "usb broke", false, std::nullopt, "tray broke", false},
        OutcomeCase{"CoordinatorOverRelease", false, std::nullopt, "usb broke", true, std::nullopt, "usb broke", false},
        OutcomeCase{"ReleaseMarkerError", false, std::nullopt, std::nullopt, true, "invalid ACK destination",
                    "invalid ACK destination", true},
        OutcomeCase{"ReleaseMarkerWritten", false, std::nullopt, std::nullopt, true, std::nullopt, std::nullopt, true},
        OutcomeCase{"Success", false, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReceiverExitCode, ErrorsGoToStandardErrorWithExitCodeOne) {
  ::testing::internal::CaptureStderr();
  // The message gets an "Error: " prefix and a line end on its way to standard error, while a
  // success prints nothing. One capture spans both calls to show that.
  const int failed = receiver_exit_code(fail("coordinator thread panicked"));
  const int succeeded = receiver_exit_code({});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: coordinator thread panicked\n");
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(succeeded, 0);
}

struct SettingsCase {
  const char* name;
  bool first_run;
  std::vector<std::string> arguments;
  bool expected;
};

class SettingsAtStart : public ::testing::TestWithParam<SettingsCase> {};

// The first argument is the program path and is skipped, so {"--settings-already-open"} alone
// still opens Settings. The others are compared whole and with case: "--settings-already-open=1"
// does not suppress it, but the exact text does at any later position.
TEST_P(SettingsAtStart, OnlyAFirstRunWithoutTheExactArgument) {
  EXPECT_EQ(should_open_settings_at_start(GetParam().first_run, GetParam().arguments), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsAtStart,
    ::testing::Values(SettingsCase{"FirstRunNoArguments", true, {"tessaline-app"}, true},
                      SettingsCase{"FirstRunAlreadyOpen", true, {"tessaline-app", "--settings-already-open"}, false},
                      SettingsCase{"FirstRunAlreadyOpenLater", true, {"app", "--x", "--settings-already-open"}, false},
                      SettingsCase{"ProgramPathIsNotAnArgument", true, {"--settings-already-open"}, true},
                      SettingsCase{"CaseCounts", true, {"app", "--Settings-Already-Open"}, true},
                      SettingsCase{"WholeArgumentOnly", true, {"app", "--settings-already-open=1"}, true},
                      SettingsCase{"LaterRun", false, {"tessaline-app"}, false},
                      SettingsCase{"LaterRunAnyArguments", false, {"app", "--general"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The real logger: the version and configuration lines reach tessaline.log, debug lines do not by default.
TEST(ReceiverMain, LogsInfoButNoDebugLinesByDefault) {
  ReceiverHarness harness;
  // Leaves the filter variable without a value for the test, so a level set in the developer's
  // shell cannot let debug lines through.
  testing::ScopedEnvironment filter(logging::log_filter_variable, std::nullopt);
  harness.services.start_logging = [] {
    logging::start_logging(logging::log_environment_from_process(), logging::log_file_path(platform::data_directory()));
  };
  // This service runs after logging has started, so the line goes to the real logger and has to be
  // dropped by its level.
  harness.services.set_dpi_awareness = [] { spdlog::debug("a debug line that must not appear"); };
  // Kept because start_logging replaces the process-wide default logger, which later tests use as
  // well.
  auto previous = spdlog::default_logger();
  ASSERT_TRUE(harness.run());
  spdlog::set_default_logger(previous); // closes tessaline.log
  std::ifstream file(harness.session.home() / ".tessaline" / "tessaline.log");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find(" info Tessaline Windows v0.3.0\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find(" info config: Config {"), std::string::npos);
  // Looks for the bare word, so it catches the level name as well as the message; a line of
  // another level containing "debug" would fail it too.
  EXPECT_EQ(text.str().find("debug"), std::string::npos);
}

} // namespace
} // namespace tessaline::startup
