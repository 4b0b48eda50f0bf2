#pragma once

#include <signal.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/update/journal_state.hpp"
#include "app/update/update_record_writers.hpp"
#include "app/update/update_state_files.hpp"
#include "app/update/verified_launch.hpp"
#include "app/updater/job_markers.hpp"
#include "tests/app/updater/updater_job_support.hpp"

namespace tessaline::updater::test {

// Waits on a virtual clock and records each wait's time limit; `on_wait` may act before each one (let an installer
// go on, move the journal).
class RecordingWaiter final : public ProcessWaiter {
public:
  explicit RecordingWaiter(ManualClock& clock) : clock_(clock) {}
  Result<platform::ProcessWait> wait(const update::OpenedProcess& process, std::uint32_t timeout_ms) const override {
    limits.push_back(timeout_ms);
    if (on_wait)
      on_wait();
    if (fail_with && timeout_ms != 0)
      return std::unexpected(*fail_with);
    // Real time for what the process does next, virtual time for the limit.
    auto result = platform::wait_for_process(process.handle, timeout_ms == 0 ? 0 : 100);
    if (result && !result->exited)
      clock_.advance(std::chrono::milliseconds(timeout_ms));
    return result;
  }
  std::function<void()> on_wait;
  // A wait that fails with this (tests of the zero-time look stay real).
  std::optional<Error> fail_with;
  mutable std::vector<std::uint32_t> limits;

private:
  ManualClock& clock_;
};

// A job whose receiver has released the installation, the journal in "applying" with the installation marked as
// changed, its packages in the job folder.
class AppliedJob : public ::testing::Test {
protected:
  explicit AppliedJob(update::PackageKind kind, const std::string& install_name = "Tessaline")
      : kind_(kind), installation(kind == update::PackageKind::installer, install_name) {}

  void SetUp() override {
    const auto first = installation.start("tessaline-app.exe", {"receiver", "release-ack"});
    context.emplace(installation.create_job(clock, kind_));
    installation.stage_installers(*context);
    installation.ask_to_close(*context);
    UpdaterInstallation::wait_gone(first);
    fs::remove(installation.close_file());
    move_to(update::JobPhase::closing, false);
    ASSERT_TRUE(write_pending_marker(*context));
    move_to(update::JobPhase::applying, true);
  }
  void TearDown() override {
    for (const auto pid : launched)
      ::kill(static_cast<pid_t>(pid), SIGKILL);
  }

  void move_to(update::JobPhase phase, bool mutated, const std::string& message = "test") {
    ASSERT_TRUE(update::persist_update_journal(context->folder, context->job, phase, message, mutated, {clock, sleep}));
  }
  update::Journal journal() const { return update::read_journal(context->folder, context->job).value(); }
  void write_journal(const update::Journal& changed) const {
    ASSERT_TRUE(update::write_state_bytes(context->folder / "journal.json", update::write_journal(changed).value()));
  }
  std::map<std::string, std::string> installed() const {
    std::map<std::string, std::string> found;
    for (const auto& [name, bytes] : installation.current_files)
      if (fs::exists(installation.install / name))
        found[name] = testing::read_bytes(installation.install / name);
    return found;
  }

  // The system's launcher, recording what it started and the journal just before.
  update::VerifiedLauncher launcher() {
    return [this](const fs::path& executable, const std::vector<std::string>& arguments, const fs::path& folder,
                  const platform::OpenedObject* verified) {
      journals_before_launch.push_back(journal());
      programs.push_back(executable.filename().string());
      auto started = update::shell_launch_verified(executable, arguments, folder, verified);
      if (started)
        launched.push_back(started->identity.pid);
      return started;
    };
  }
  UpdaterTiming timing() { return {clock, sleep, waiter}; }

  update::PackageKind kind_;
  ManualClock clock{1'700'000'000'000};
  files::Sleeper sleep = [this](std::chrono::milliseconds delay) {
    clock.advance(delay);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  RecordingWaiter waiter{clock};
  UpdaterInstallation installation;
  std::optional<update::UpdateJobContext> context;
  std::vector<std::uint32_t> launched;
  std::vector<std::string> programs;
  std::vector<update::Journal> journals_before_launch;
};

} // namespace tessaline::updater::test
