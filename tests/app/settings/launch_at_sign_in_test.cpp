/*
 * Checks reading and switching launch at sign-in, which has two branches chosen by the package
 * status. Without a package the setting is a Run registry value holding the quoted receiver path,
 * here kept as a file below a scratch folder; with a package it is a startup task, here a counting
 * fake. Both branches are reached through a SignInSystem whose functions the tests replace. The
 * unpackaged tests inspect the stored file, while the packaged ones look at results and call
 * counts.
 */
#include "app/settings/launch_at_sign_in.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/registry.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::settings {
namespace {

namespace fs = std::filesystem;
using platform::StartupTaskState;

// The registry folder mirrors the key path, one folder per key, with the value as a file named
// after it. A string value has no suffix; another type adds one, such as .REG_DWORD.
fs::path run_value_file(const fs::path& registry) {
  return registry / "HKCU" / "Software" / "Microsoft" / "Windows" / "CurrentVersion" / "Run" / "Tessaline";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The members build on one another in declaration order: scratch has to come first, because the
// registry variable and the install paths use its folder in their initializers.
class UnpackagedSignIn : public ::testing::Test {
protected:
  testing::ScratchFolder scratch;
  testing::ScopedEnvironment registry_variable{"TESSALINE_REGISTRY", (scratch.path() / "registry").string()};
  // The space in the folder name is what makes the quotes around the stored path matter.
  fs::path install = scratch.path() / "Program Files" / "Tessaline";
  fs::path settings = install / "tessaline-settings.exe";
  fs::path receiver = install / "tessaline-app.exe";
  int package_queries = 0;
  std::uint32_t package_answer = platform::package_status_no_package;

  // The receiver has to exist, since reading and turning on both look for it beside the running
  // program.
  void SetUp() override {
    write_file(settings, "settings");
    write_file(receiver, "receiver");
  }

  // The status function reads package_answer through this at each call, so a test can change the
  // answer later, and package_queries counts across all systems made here. The program path is
  // copied into its function.
  SignInSystem system(fs::path program) {
    return SignInSystem{
        .package_status =
            [this] {
              ++package_queries;
              return package_answer;
            },
        .current_executable = [program]() -> Result<fs::path> { return program; },
        .open_startup_task = []() -> Result<std::unique_ptr<platform::StartupTask>> { return fail("not packaged"); },
    };
  }
  SignInSystem system() { return system(settings); }
  std::string quoted() const { return "\"" + receiver.string() + "\""; }
};

// Turning off what was never on succeeds and must not leave a value behind.
TEST_F(UnpackagedSignIn, NoValueReadsOffAndTurningOffSucceeds) {
  EXPECT_EQ(launch_at_sign_in_enabled(system()), false);
  EXPECT_TRUE(set_launch_at_sign_in(false, system()));
  EXPECT_FALSE(fs::exists(run_value_file(scratch.path() / "registry")));
}

TEST_F(UnpackagedSignIn, TurningOnWritesExactlyTheQuotedReceiverPathAndOffRemovesIt) {
  ASSERT_TRUE(set_launch_at_sign_in(true, system()));
  const auto value = run_value_file(scratch.path() / "registry");
  EXPECT_EQ(read_file(value), quoted());
  EXPECT_EQ(launch_at_sign_in_enabled(system()), true);
  ASSERT_TRUE(set_launch_at_sign_in(false, system()));
  EXPECT_FALSE(fs::exists(value));
  EXPECT_EQ(launch_at_sign_in_enabled(system()), false);
}

// The value has to match byte for byte: a missing quote, another case, an added argument, a
// trailing space or an empty text all read as off, and turning on replaces each of them.
TEST_F(UnpackagedSignIn, AValueNotExactlyTheQuotedPathReadsOffAndIsOverwritten) {
  const auto value = run_value_file(scratch.path() / "registry");
  std::string upper = quoted();
  // Swaps the nine letters for capitals of the same length, so the path differs in case alone.
  upper.replace(upper.find("Tessaline"), 9, "TESSALINE");
  for (const std::string& stored :
       {receiver.string(), upper, quoted() + " --minimized", quoted() + " ", std::string()}) {
    SCOPED_TRACE(stored);
    write_file(value, stored);
    EXPECT_EQ(launch_at_sign_in_enabled(system()), false);
    ASSERT_TRUE(set_launch_at_sign_in(true, system()));
    EXPECT_EQ(read_file(value), quoted());
  }
}

TEST_F(UnpackagedSignIn, AValueOfAnotherTypeIsAnErrorToReadAndIsReplacedWhenTurningOn) {
  const auto value = run_value_file(scratch.path() / "registry");
  write_file(fs::path(value.string() + ".REG_DWORD"), "1");
  // This tests that the read failed, not that the setting is off; the comparisons with false
  // elsewhere need a successful read.
  EXPECT_FALSE(launch_at_sign_in_enabled(system()));
  ASSERT_TRUE(set_launch_at_sign_in(true, system()));
  // The entry of the other type has to go, or two files would stand for the same value.
  EXPECT_FALSE(fs::exists(fs::path(value.string() + ".REG_DWORD")));
  EXPECT_EQ(launch_at_sign_in_enabled(system()), true);
}

// Turning off only removes the value and needs no path, so a user can still switch it off once the
// receiver is gone.
TEST_F(UnpackagedSignIn, AMissingReceiverFailsReadingAndTurningOnButNotTurningOff) {
  fs::remove(receiver);
  const std::string message = "tessaline-app.exe was not found beside Settings";
  EXPECT_EQ(launch_at_sign_in_enabled(system()).error().message, message);
  EXPECT_EQ(set_launch_at_sign_in(true, system()).error().message, message);
  EXPECT_FALSE(fs::exists(run_value_file(scratch.path() / "registry")));
  EXPECT_TRUE(set_launch_at_sign_in(false, system()));
}

// A program already named tessaline-app.exe is returned as it is, even though its folder doesn't
// exist. With other capitals it counts as a different program, so the receiver is looked for
// beside it and not found.
TEST_F(UnpackagedSignIn, TheReceiverItselfGetsItsOwnPathWithoutTheFileCheck) {
  const auto elsewhere = scratch.path() / "gone" / "tessaline-app.exe";
  EXPECT_EQ(receiver_executable_path(system(elsewhere)), elsewhere);
  // Only the exact name counts.
  EXPECT_FALSE(receiver_executable_path(system(scratch.path() / "gone" / "Tessaline-App.exe")));
}

TEST_F(UnpackagedSignIn, AProgramWithoutAFolderFails) {
  // A bare file name has an empty parent path, while the root's parent is the root itself, so an
  // empty check alone would miss the second case.
  for (const fs::path& program : {fs::path("tessaline-settings.exe"), fs::path("/")}) {
    EXPECT_EQ(receiver_executable_path(system(program)).error().message,
              "Tessaline executable has no parent directory");
  }
  auto failing = system();
  failing.current_executable = []() -> Result<fs::path> { return fail("no such process"); };
  EXPECT_EQ(launch_at_sign_in_enabled(failing).error().message, "no such process");
}

// A status that means neither packaged nor unpackaged stops all three operations, turning off
// included, before the registry is touched. Three failing calls and one good one make four
// queries, so the answer isn't cached.
TEST_F(UnpackagedSignIn, AnUnexpectedPackageAnswerFailsBothAndIsAskedEveryTime) {
  package_answer = 87;
  EXPECT_EQ(launch_at_sign_in_enabled(system()).error().message, platform::system_error_text(87));
  EXPECT_EQ(set_launch_at_sign_in(true, system()).error().message, platform::system_error_text(87));
  EXPECT_EQ(set_launch_at_sign_in(false, system()).error().message, platform::system_error_text(87));
  EXPECT_FALSE(fs::exists(run_value_file(scratch.path() / "registry")));
  package_answer = platform::package_status_no_package;
  EXPECT_EQ(launch_at_sign_in_enabled(system()), false);
  EXPECT_EQ(package_queries, 4);
}

// Stands in for the system's startup task with fixed answers: a request to enable returns answer_
// but leaves state_ alone, so a test can set the two apart. The counters live outside because the
// code under test owns the task and destroys it when done.
class FakeStartupTask final : public platform::StartupTask {
public:
  struct Calls {
    int opened = 0;
    int state = 0;
    int enable = 0;
    int disable = 0;
  };
  FakeStartupTask(Calls& calls, StartupTaskState state, StartupTaskState answer)
      : calls_(calls), state_(state), answer_(answer) {}
  Result<StartupTaskState> state() override {
    ++calls_.state;
    return state_;
  }
  Result<StartupTaskState> request_enable() override {
    ++calls_.enable;
    return answer_;
  }
  Result<void> disable() override {
    ++calls_.disable;
    return {};
  }

private:
  // Refers to the counters in Packaged, which must outlive the task.
  Calls& calls_;
  StartupTaskState state_;
  StartupTaskState answer_;
};

// Holds the packaged setup for one test. The functions from system() capture this object, so it
// has to stay alive and in place while they are used. The program path always fails here, which
// exposes a packaged branch that asks for it.
struct Packaged {
  explicit Packaged(StartupTaskState state, StartupTaskState answer = StartupTaskState::enabled,
                    std::uint32_t package = platform::package_status_buffer_too_small)
      : state(state), answer(answer), package(package) {}
  FakeStartupTask::Calls calls;
  StartupTaskState state;
  StartupTaskState answer;
  std::uint32_t package;

  SignInSystem system() {
    return SignInSystem{
        .package_status = [this] { return package; },
        .current_executable = []() -> Result<fs::path> { return fail("the packaged branch needs no program path"); },
        .open_startup_task = [this]() -> Result<std::unique_ptr<platform::StartupTask>> {
          ++calls.opened;
          return std::make_unique<FakeStartupTask>(calls, state, answer);
        },
    };
  }
};

// A policy can enable the task too, so two states read as on. The cast 9 is outside the named
// states and must read as off.
TEST(PackagedSignIn, TheStateReadsOnOnlyForTheEnabledStates) {
  const std::pair<StartupTaskState, bool> cases[] = {
      {StartupTaskState::disabled, false},         {StartupTaskState::disabled_by_user, false},
      {StartupTaskState::enabled, true},           {StartupTaskState::disabled_by_policy, false},
      {StartupTaskState::enabled_by_policy, true}, {static_cast<StartupTaskState>(9), false},
  };
  for (const auto& [state, on] : cases) {
    Packaged packaged(state, StartupTaskState::enabled, platform::package_status_ok);
    EXPECT_EQ(launch_at_sign_in_enabled(packaged.system()), on) << static_cast<int>(state);
  }
}

TEST(PackagedSignIn, TurningOnAnEnabledTaskAsksWindowsNothing) {
  for (auto state : {StartupTaskState::enabled, StartupTaskState::enabled_by_policy}) {
    Packaged packaged(state);
    EXPECT_TRUE(set_launch_at_sign_in(true, packaged.system()));
    EXPECT_EQ(packaged.calls.enable, 0);
    EXPECT_EQ(packaged.calls.disable, 0);
  }
}

// The task starts as disabled, so turning on has to ask, and the returned state decides the
// result. An empty message stands for success. The request is made once, even when the answer is a
// refusal.
TEST(PackagedSignIn, TheAnswerToAnEnableRequestDecides) {
  const std::pair<StartupTaskState, std::string> cases[] = {
      {StartupTaskState::enabled, ""},
      {StartupTaskState::enabled_by_policy, ""},
      {StartupTaskState::disabled_by_user, "startup was disabled by the user in Windows Settings"},
      {StartupTaskState::disabled_by_policy, "startup is disabled by Windows policy"},
      {StartupTaskState::disabled, "Windows did not enable startup"},
      {static_cast<StartupTaskState>(7), "Windows did not enable startup"},
  };
  for (const auto& [answer, message] : cases) {
    Packaged packaged(StartupTaskState::disabled, answer);
    const auto result = set_launch_at_sign_in(true, packaged.system());
    EXPECT_EQ(result ? std::string() : result.error().message, message);
    EXPECT_EQ(packaged.calls.enable, 1);
  }
}

TEST(PackagedSignIn, DisabledByTheUserFailsToTurnOnAndReadsOff) {
  Packaged packaged(StartupTaskState::disabled_by_user, StartupTaskState::disabled_by_user);
  EXPECT_EQ(set_launch_at_sign_in(true, packaged.system()).error().message,
            "startup was disabled by the user in Windows Settings");
  EXPECT_EQ(launch_at_sign_in_enabled(packaged.system()), false);
}

// Turning off opens the task once and never requests enabling.
TEST(PackagedSignIn, TurningOffCallsDisableOnce) {
  Packaged packaged(StartupTaskState::enabled);
  EXPECT_TRUE(set_launch_at_sign_in(false, packaged.system()));
  EXPECT_EQ(packaged.calls.disable, 1);
  EXPECT_EQ(packaged.calls.enable, 0);
  EXPECT_EQ(packaged.calls.opened, 1);
}

// Here the real platform functions are called: on Linux the status selects the registry branch,
// and opening a startup task fails.
TEST(PackagedSignIn, TheLinuxSystemHasNoPackage) {
  EXPECT_EQ(platform::current_package_status(), platform::package_status_no_package);
  EXPECT_FALSE(platform::open_startup_task(startup_task_id));
}

} // namespace
} // namespace tessaline::settings
