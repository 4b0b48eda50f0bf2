/*
 * Drives the window's update sequence in-process, one user action at a time, from check through
 * download to hand-over. The fixture prepares an installation, serves two releases and starts the
 * receiver. Each call to step() then acts on the state left by the previous call and returns the
 * page snapshots it produced. Dialog answers come from a script file that a test writes before its
 * first step. The folders under Updates show what was staged or handed over.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/bin/settings/state_snapshot.hpp"
#include "app/bin/settings/update_flow.hpp"
#include "app/update/install_paths.hpp"
#include "app/update/process_checks.hpp"
#include "app/update/update_state_files.hpp"
#include "platform/child_process.hpp"
#include "tests/app/bin/settings_update/served_releases.hpp"
#include "tests/app/update/handoff_support.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/support/update_https_server.hpp"
#include "tests/support/update_installation.hpp"

namespace tessaline::settings_app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

// As the user goes through it: an installation of 0.3.0 whose real receiver runs, 0.4.0 on the loopback server,
// the window's own check, download and hand-over with the questions answered by the dialog stand-in, and the
// installation's updater (the probe program playing it) taking the job.
class SettingsUpdateFlow : public ::testing::Test, protected test::StubUpdaterSession {
protected:
  // The order matters: the updater is swapped before its bytes are recorded, the releases are
  // served from those records, and the receiver starts once its files are in place.
  void SetUp() override {
    auto installed = testing::install_update_test_files(install(), true);
    // copy_file without an overwrite option fails on an existing target, so the installed updater
    // is removed first.
    fs::remove(install() / "tessaline-updater.exe");
    fs::copy_file(TESSALINE_UPDATE_PROCESS_PROBE, install() / "tessaline-updater.exe");
    fs::permissions(install() / "tessaline-updater.exe", fs::perms::owner_all);
    // The map must describe the files as they now are on disk, because the served releases are
    // made from it. Without this line it would still hold the replaced updater's bytes.
    installed["tessaline-updater.exe"] = testing::read_bytes(install() / "tessaline-updater.exe");
    test::serve_current_and_newer(server, installed);
    receiver.emplace(platform::ChildProcess::start(
                         {.argv = {(install() / "tessaline-app.exe").string(), "--settings-already-open"},
                          .environment = {"HOME=" + session.home().string(), "USERPROFILE=" + session.home().string(),
                                          "XDG_RUNTIME_DIR=" + session.runtime().string(), "TESSALINE_LOG=",
                                          "TESSALINE_NETWORK_INTERFACES=lo", "TESSALINE_USBMUXD_ADDRESS=127.0.0.1:9",
                                          "https_proxy=http://127.0.0.1:9", "HTTPS_PROXY=http://127.0.0.1:9"}})
                         .value());
    bool up = false;
    // Polls for about 5 s at most (500 tries, 10 ms apart). A pid alone is not enough; the process
    // must already be running the installed executable, which is compared by its canonical path.
    for (int attempt = 0; attempt < 500 && !up; ++attempt) {
      auto identity = update::process_identity_by_pid(static_cast<std::uint32_t>(receiver->id()));
      up = identity && identity->executable == fs::canonical(install() / "tessaline-app.exe");
      if (!up)
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(up);
    // Points the install check at the scratch installation. The lambda captures the fixture, so
    // the services must not be used after the fixture is gone.
    flow = default_update_flow_services([this] { return update::check_install_path(install()); });
    // The worker's job runs before the question's answer returns: the state is already moved on by then.
    flow.start_worker = [](std::function<void()> job) { job(); };
    context.in_app_updates = true;
  }

  // Runs even when SetUp failed partway, so each part copes with a missing job or receiver. The
  // release file is written before waiting for the process that acknowledged the job, and that
  // wait is limited to 10 s.
  void TearDown() override {
    testing::write_bytes(session.root() / "release", "");
    // With no job folder there is no acknowledgement to read. The placeholder error makes the wait
    // below be skipped, as in the tests that never hand over.
    const auto ready = job_folder().empty() ? Result<update::Ack>(std::unexpected(Error{}))
                                            : update::read_ack_file(job_folder() / "helper-ready.json");
    if (ready) {
      if (auto stub = platform::open_process(ready->process.pid))
        (void)platform::wait_for_process(*stub, 10000);
    }
    if (receiver) {
      receiver->kill();
      (void)receiver->wait(10s);
    }
  }

  // The script holds one question per line, its name followed by the answer, such as
  // "update-download ok".
  void answer(const std::string& script) { testing::write_bytes(session.root() / "dialogs.txt", script); }

  // One page action's update step, then every result its worker sent, each followed by the snapshot the page gets.
  std::vector<json> step() {
    auto [sender, events] = make_ui_event_channel([](const platform::WindowMessage&) { return true; });
    // The same call serves for every step: what it does depends on the state. In the install test
    // three calls in a row check, download and hand over.
    run_update_dialog(state, flow, 1, sender);
    std::vector<json> snapshots;
    while (auto event = events.try_recv()) {
      if (auto* done = std::get_if<WorkerDone>(&*event)) {
        apply_backend_result(state, *done->result);
        // A snapshot is taken after each result rather than once at the end; otherwise the
        // progress values in between would be lost.
        snapshots.push_back(build_state_snapshot(state, context)["updateState"]);
      }
    }
    return snapshots;
  }

  fs::path install() const { return session.root() / "Tessaline"; }
  fs::path updates() const { return session.root() / "local" / "Tessaline" / "Updates"; }
  // Job folders and download caches share one parent, and job.json is what marks a job. The result
  // is an empty path when there is no job or the parent folder does not exist yet.
  fs::path job_folder() const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(updates(), error)) {
      if (fs::exists(entry.path() / "job.json"))
        return entry.path();
    }
    return {};
  }
  std::vector<fs::path> caches() const {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(updates(), error)) {
      if (entry.path().filename().string().starts_with("cache-"))
        found.push_back(entry.path());
    }
    return found;
  }

  // Optional because the process can start only after SetUp has laid out the installation;
  // TearDown checks it before killing.
  std::optional<platform::ChildProcess> receiver;
  UpdateFlowServices flow;
  SnapshotContext context;
  BackendState state;
};

// Failure text for the assertions. It shows the last snapshot and avoids calling back() on an
// empty list.
std::string state_text(const std::vector<json>& snapshots) {
  return snapshots.empty() ? "no result" : snapshots.back().dump();
}

// Check, download with its progress, then install: the updater has the job.
TEST_F(SettingsUpdateFlow, CheckDownloadAndInstall) {
  answer("update-download ok\nupdate-install ok\n");
  auto checked = step();
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_EQ(checked[0]["status"], "available") << state_text(checked);
  EXPECT_EQ(checked[0]["availableVersion"], "0.4.0");

  auto downloaded = step();
  // Requires at least two progress reports and the final state. With exactly three snapshots the
  // loop covers indexes 0 and 1, and index 2 is checked separately below.
  ASSERT_GE(downloaded.size(), 3u) << state_text(downloaded);
  // Starting at -1 lets a first report of 0 pass the strict comparison. After that each value must
  // be larger than the one before, so a repeated value fails.
  double last = -1;
  for (std::size_t i = 0; i + 1 < downloaded.size(); ++i) {
    EXPECT_EQ(downloaded[i]["status"], "downloading");
    const double progress = downloaded[i]["downloadProgress"].get<double>();
    EXPECT_GT(progress, last);
    last = progress;
  }
  EXPECT_EQ(last, 1.0);
  EXPECT_EQ(downloaded.back()["status"], "readyToInstall") << state_text(downloaded);
  EXPECT_EQ(downloaded.back()["availableVersion"], "0.4.0");
  ASSERT_EQ(caches().size(), 1u);

  auto installed = step();
  ASSERT_EQ(installed.size(), 1u);
  // The page has no separate status for installing: it gets "checking" together with the
  // installing flag, so both have to be tested.
  EXPECT_EQ(installed[0]["status"], "checking") << state_text(installed);
  EXPECT_EQ(installed[0]["installing"], true);
  ASSERT_FALSE(job_folder().empty());
  const auto ready = update::read_ack_file(job_folder() / "helper-ready.json");
  ASSERT_TRUE(ready) << ready.error().message;
  EXPECT_EQ(ready->role, "helper");
  EXPECT_TRUE(caches().empty()) << "the package is released once the updater has its copy";
}

// Declining the updater's elevation leaves nothing: the window starts over and the download cache is gone.
TEST_F(SettingsUpdateFlow, DecliningTheElevationReturnsToIdle) {
  answer("update-download ok\nupdate-install ok\nelevation cancel\n");
  (void)step();
  auto downloaded = step();
  ASSERT_FALSE(downloaded.empty());
  // Confirms that a package really was staged, since otherwise the empty cache list at the end
  // would prove nothing about cleaning up.
  ASSERT_EQ(downloaded.back()["status"], "readyToInstall") << state_text(downloaded);
  auto declined = step();
  ASSERT_EQ(declined.size(), 1u);
  EXPECT_EQ(declined[0]["status"], "idle") << state_text(declined);
  EXPECT_TRUE(caches().empty());
}

// Cancel answered to the download question changes nothing; the cancel question answered OK ends the download
// where it stands and the version is offered again.
TEST_F(SettingsUpdateFlow, ADeclinedDownloadQuestionChangesNothing) {
  answer("update-download cancel\n");
  (void)step();
  ASSERT_TRUE(std::holds_alternative<UpdateAvailable>(state.update_state));
  // The declined question starts no worker, so no result arrives and there is no snapshot at all,
  // not even an unchanged one.
  EXPECT_TRUE(step().empty());
  EXPECT_TRUE(std::holds_alternative<UpdateAvailable>(state.update_state));
  EXPECT_TRUE(caches().empty());
}

} // namespace
} // namespace tessaline::settings_app
