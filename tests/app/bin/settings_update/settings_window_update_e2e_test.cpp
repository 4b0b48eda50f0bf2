#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/config/config_store.hpp"
#include "app/update/journal_state.hpp"
#include "app/update/process_checks.hpp"
#include "app/update/update_job_context.hpp"
#include "app/update/update_state_files.hpp"
#include "app/updater/job_markers.hpp"
#include "app/updater/process_waits.hpp"
#include "app/updater/shutdown_wait.hpp"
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

std::string verdict(const auto& result) { return result ? "ok" : result.error().message; }

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done())
      return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// As a user goes through it: the installed settings window of 0.3.0 (the built program, with the built receiver
// running beside it) checks, downloads and installs 0.4.0 from the loopback server, each step asked for as the tray
// asks for an update check, each question answered by the dialog stand-in; then the updater (the test, with the
// updater's own wait) closes the installation.
class SettingsWindowUpdate : public ::testing::Test, protected test::StubUpdaterSession {
protected:
  void SetUp() override {
    auto installed = testing::install_update_test_files(install(), true);
    for (const auto& [name, built] :
         {std::pair{"tessaline-settings.exe", fs::path(TESSALINE_BIN_DIR) / "tessaline-settings"},
          std::pair{"tessaline-updater.exe", fs::path(TESSALINE_UPDATE_PROCESS_PROBE)}}) {
      fs::remove(install() / name);
      fs::copy_file(built, install() / name);
      fs::permissions(install() / name, fs::perms::owner_all);
      installed[name] = testing::read_bytes(install() / name);
    }
    test::serve_current_and_newer(server, installed);
    receiver.emplace(start("tessaline-app.exe", "--settings-already-open"));
    ASSERT_TRUE(wait_for([&] { return runs_from_install(*receiver, "tessaline-app.exe"); }, 10s));
  }

  void TearDown() override {
    testing::write_bytes(session.root() / "release", "");
    if (const auto job = job_folder(); !job.empty()) {
      if (auto ready = update::read_ack_file(job / "helper-ready.json")) {
        if (auto stub = platform::open_process(ready->process.pid))
          (void)platform::wait_for_process(*stub, 10000);
      }
    }
  }

  std::vector<std::string> environment() const {
    return {"HOME=" + session.home().string(),
            "USERPROFILE=" + session.home().string(),
            "XDG_RUNTIME_DIR=" + session.runtime().string(),
            "TESSALINE_LOG=",
            "TESSALINE_NETWORK_INTERFACES=lo",
            "TESSALINE_USBMUXD_ADDRESS=127.0.0.1:9"};
  }
  platform::ChildProcess start(const std::string& program, const std::string& argument, bool pipe_stderr = false) {
    auto env = environment();
    if (program == "tessaline-app.exe") {
      // The receiver's own daily check goes nowhere.
      env.push_back("https_proxy=http://127.0.0.1:9");
      env.push_back("HTTPS_PROXY=http://127.0.0.1:9");
    }
    return platform::ChildProcess::start(
               {.argv = {(install() / program).string(), argument}, .environment = env, .pipe_stderr = pipe_stderr})
        .value();
  }
  bool runs_from_install(platform::ChildProcess& child, const std::string& program) const {
    auto identity = update::process_identity_by_pid(static_cast<std::uint32_t>(child.id()));
    return identity && identity->executable == fs::canonical(install() / program);
  }
  // A second start hands "check for updates" to the running window and leaves.
  void ask_for_update_check() {
    auto second = start("tessaline-settings.exe", "--check-updates");
    auto exit = second.wait(20s);
    ASSERT_TRUE(exit) << verdict(exit);
  }

  void answer(const std::string& script) { testing::write_bytes(session.root() / "dialogs.txt", script); }

  // What the receiver publishes of the last update check, which only the window's check gives it here.
  json published_update() const {
    std::error_code error;
    if (!fs::exists(session.home() / ".tessaline" / "status.json", error))
      return nullptr;
    const auto status = json::parse(testing::read_bytes(session.home() / ".tessaline" / "status.json"), nullptr, false);
    return status.is_object() && status.contains("update_state") ? status["update_state"] : json(nullptr);
  }
  fs::path install() const { return session.root() / "Tessaline"; }
  fs::path updates() const { return session.root() / "local" / "Tessaline" / "Updates"; }
  fs::path job_folder() const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(updates(), error)) {
      if (fs::exists(entry.path() / "job.json"))
        return entry.path();
    }
    return {};
  }
  // The staged package: a cache whose download has ended.
  bool staged() const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(updates(), error)) {
      if (entry.path().filename().string().starts_with("cache-") && fs::exists(entry.path() / "portable.zip") &&
          !fs::exists(entry.path() / "portable.partial"))
        return true;
    }
    return false;
  }
  bool any_cache() const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(updates(), error)) {
      if (entry.path().filename().string().starts_with("cache-"))
        return true;
    }
    return false;
  }

  // The name of the next question the window asked (the stand-in prints "[dialog] NAME: TEXT -> ANSWER").
  std::string next_question(std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      auto line = window->read_stderr_line(1s);
      if (!line)
        return "";
      if (!*line)
        continue;
      if ((*line)->starts_with("[dialog] ")) {
        questions.push_back(**line);
        return (*line)->substr(9, (*line)->find(':') - 9);
      }
    }
    return "";
  }

  // Up to the installation's updater holding the job, through the window's check, download and install.
  void check_download_and_install() {
    window.emplace(start("tessaline-settings.exe", "--check-updates", true));
    bool ended = false;
    ASSERT_TRUE(wait_for([&] {
      ended = ended || window->wait(0ms).has_value();
      return ended || published_update().is_object();
    })) << "the window's check reached nobody";
    if (ended) {
      // A build whose program does not open its page yet ends with the error box before its loop runs.
      std::string said;
      while (auto line = window->read_stderr_line(5s)) {
        if (!*line)
          break;
        said += **line + "\n";
      }
      if (said.find("the settings page is not part of this build") != std::string::npos)
        GTEST_SKIP() << "this build's settings program does not open its page";
      FAIL() << "the window ended: " << said;
    }
    ASSERT_TRUE(published_update().contains("Available")) << published_update().dump();
    EXPECT_EQ(published_update()["Available"]["update"]["version"], "0.4.0");
    auto config = config::read_config_file(session.home() / ".tessaline" / "config.toml");
    ASSERT_TRUE(config && *config);
    EXPECT_EQ((*config)->last_update_check_unix_secs,
              published_update()["Available"]["checked_at_unix_secs"].get<std::uint64_t>());
    ask_for_update_check();
    ASSERT_EQ(next_question(), "update-download");
    ASSERT_TRUE(wait_for([&] { return staged(); })) << "no package was staged";
    // The package may be staged a moment before the window has heard of it; until then it offers to cancel the
    // download, which the stand-in declines.
    std::string question;
    for (int attempt = 0; attempt < 5 && question != "update-install"; ++attempt) {
      ask_for_update_check();
      question = next_question();
      ASSERT_TRUE(question == "update-install" || question == "update-cancel") << question;
    }
    ASSERT_EQ(question, "update-install");
    EXPECT_EQ(questions.front(), "[dialog] update-download: Download Tessaline 0.4.0? -> ok");
    EXPECT_EQ(questions.back(), "[dialog] update-install: Install the update and restart Tessaline? -> ok");
  }

  std::optional<platform::ChildProcess> receiver;
  std::optional<platform::ChildProcess> window;
  std::vector<std::string> questions;
};

TEST_F(SettingsWindowUpdate, TheUpdaterTakesTheJobAndTheWindowLeavesWithItsAcknowledgement) {
  answer("update-download ok\nupdate-cancel cancel\nupdate-install ok\n");
  check_download_and_install();
  if (IsSkipped() || HasFatalFailure())
    return;
  ASSERT_TRUE(wait_for([&] {
    const auto job = job_folder();
    return !job.empty() && fs::exists(job / "helper-ready.json");
  })) << "the updater never took the job";
  EXPECT_TRUE(wait_for([&] { return !any_cache(); })) << "the package stays staged after the hand-over";

  // The updater's side: the job as it opens it, then the programs asked to close and waited for.
  const auto job = json::parse(testing::read_bytes(job_folder() / "job.json"));
  const auto context = update::open_update_job(job["id"].get<std::string>(), job["token"].get<std::string>(),
                                               update::test::test_receipt_trust());
  ASSERT_TRUE(context) << verdict(context);
  const auto settings_identity = update::process_identity_by_pid(static_cast<std::uint32_t>(window->id()));
  ASSERT_TRUE(settings_identity) << verdict(settings_identity);
  const auto processes = updater::open_product_processes(std::vector{context->job.receiver, *settings_identity});
  ASSERT_TRUE(processes) << verdict(processes);
  const files::Sleeper real_sleep = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
  ASSERT_TRUE(update::persist_update_journal(context->folder, context->job, update::JobPhase::closing,
                                             "Closing Tessaline", false, {system_clock(), real_sleep}));
  ASSERT_EQ(verdict(updater::write_pending_marker(*context)), "ok");
  const auto asked = std::chrono::steady_clock::now();
  std::atomic<bool> cancel{false};
  EXPECT_EQ(verdict(updater::wait_for_receiver_exit(*processes, cancel, *context,
                                                    {system_clock(), real_sleep, updater::system_process_waiter()})),
            "ok");
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  const auto left = update::read_ack_file(context->folder / ("ui-" + std::to_string(window->id()) + ".json"));
  ASSERT_TRUE(left) << verdict(left);
  EXPECT_EQ(left->role, "ui-saved");
  auto exit = window->wait(10s);
  ASSERT_TRUE(exit) << verdict(exit);
  EXPECT_EQ(*exit, 0);
}

TEST_F(SettingsWindowUpdate, ADeclinedElevationStartsOverWithNothingStaged) {
  answer("update-download ok\nupdate-cancel cancel\nupdate-install ok\nelevation cancel\n");
  check_download_and_install();
  if (IsSkipped() || HasFatalFailure())
    return;
  ASSERT_EQ(next_question(), "elevation");
  ASSERT_TRUE(wait_for([&] { return !any_cache(); })) << "the declined package stays staged";
  // Back at the start: asked again, the window checks anew instead of offering the install, and then offers the
  // download again.
  std::string question;
  for (int attempt = 0; attempt < 5 && question.empty(); ++attempt) {
    ask_for_update_check();
    question = next_question(2s);
  }
  EXPECT_EQ(question, "update-download");
  window->kill();
}

} // namespace
} // namespace tessaline::settings_app
