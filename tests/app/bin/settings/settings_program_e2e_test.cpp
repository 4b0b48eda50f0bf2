#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/bin/settings/settings_main.hpp"
#include "app/records/settings_window_link.hpp"
#include "platform/child_process.hpp"
#include "platform/named_mutex.hpp"
#include "platform/top_level_window.hpp"
#include "platform/tray_host.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A window of the settings window's class that only records the messages it gets, on a thread of its own.
class StandInSettingsWindow {
public:
  explicit StandInSettingsWindow(bool minimized = false) {
    std::promise<void> made;
    auto ready = made.get_future();
    thread_ = std::thread([this, minimized, made = std::move(made)]() mutable {
      const auto record = [this](platform::TopLevelWindow& window, platform::WindowCall& call) {
        {
          std::lock_guard lock(mutex_);
          sent_.push_back(call.message);
        }
        return window.default_procedure(call);
      };
      if (!platform::register_window_class({std::string(records::settings_window_class), 0, record})) {
        made.set_value();
        return;
      }
      auto window =
          platform::create_top_level_window(records::settings_window_class, {"Stand-in", 0, {0, 0, 400, 300}});
      if (!window) {
        ADD_FAILURE() << window.error().message;
        made.set_value();
        return;
      }
      (*window)->show(platform::ShowCommand::show);
      if (minimized)
        (*window)->show(platform::ShowCommand::minimize);
      stop_ = (*window)->poster();
      made.set_value();
      for (;;) {
        auto message = (*window)->get_message();
        if (!message || !*message || (*message)->message == platform::wm_app + 99)
          return;
        std::lock_guard lock(mutex_);
        posted_.push_back(**message);
      }
    });
    ready.wait();
  }
  ~StandInSettingsWindow() {
    if (stop_)
      stop_({platform::wm_app + 99, 0, 0});
    thread_.join();
  }
  std::vector<platform::WindowMessage> posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }
  // Messages the procedure got (system actions and requests of other processes), in order.
  std::vector<platform::WindowMessage> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  nlohmann::json dump() {
    auto reply = platform::ask_window_host(records::settings_window_class, "dump", 5s);
    return reply ? nlohmann::json::parse(*reply) : nlohmann::json();
  }

private:
  std::thread thread_;
  std::function<bool(const platform::WindowMessage&)> stop_;
  std::mutex mutex_;
  std::vector<platform::WindowMessage> posted_;
  std::vector<platform::WindowMessage> sent_;
};

struct ProgramRun {
  int exit = -1;
  std::vector<std::string> stderr_lines;
  std::chrono::steady_clock::duration took{};
};

class SettingsProgram : public ::testing::Test {
protected:
  ProgramRun run(const fs::path& program, std::vector<std::string> arguments,
                 std::vector<std::string> environment = {}) {
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env{"HOME=" + session_.home().string(),
                                 "USERPROFILE=" + session_.home().string(),
                                 "LOCALAPPDATA=" + (session_.root() / "local").string(),
                                 "XDG_RUNTIME_DIR=" + session_.runtime().string(),
                                 "TESSALINE_DIALOG_SCRIPT=" + (session_.root() / "no-dialogs").string(),
                                 "TESSALINE_LOG=",
                                 "https_proxy=http://127.0.0.1:9"};
    env.insert(env.end(), environment.begin(), environment.end());
    const auto started = std::chrono::steady_clock::now();
    auto child = platform::ChildProcess::start({.argv = argv, .environment = env, .pipe_stderr = true});
    ProgramRun result;
    if (!child) {
      ADD_FAILURE() << child.error().message;
      return result;
    }
    for (;;) {
      auto line = child->read_stderr_line(20s);
      if (!line || !*line)
        break;
      result.stderr_lines.push_back(**line);
    }
    auto exit = child->wait(20s);
    result.took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(exit) << (exit ? "" : exit.error().message);
    result.exit = exit.value_or(-1);
    return result;
  }
  ProgramRun run(std::vector<std::string> arguments, std::vector<std::string> environment = {}) {
    return run(fs::path(TESSALINE_BIN_DIR) / "tessaline-settings", std::move(arguments), std::move(environment));
  }
  platform::NamedMutexGuard hold_mutex() {
    auto guard = platform::try_acquire_named_mutex(settings_app::settings_mutex_name);
    EXPECT_TRUE(guard && *guard);
    return std::move(**guard);
  }
  bool window_socket_exists() const {
    return fs::exists(session_.runtime() / "Brantmoor.Tessaline.Settings.sock") ||
           fs::exists(session_.runtime() / "Brantmoor.Tessaline.Settings.ctl");
  }

  testing::PrivateSession session_;
};

TEST_F(SettingsProgram, APendingUpdateBlocksTheStartWithOneLineAndNoBox) {
  const fs::path install = session_.root() / "install";
  fs::create_directories(install);
  const fs::path program = install / "tessaline-settings";
  std::error_code linked;
  fs::create_hard_link(fs::path(TESSALINE_BIN_DIR) / "tessaline-settings", program, linked);
  if (linked)
    fs::copy_file(fs::path(TESSALINE_BIN_DIR) / "tessaline-settings", program);
  testing::write_bytes(install / ".tessaline-update.pending.json",
                       R"({"schema":1,"job_id":"0123456789abcdef0123456789abcdef","token":")" + std::string(64, 'e') +
                           R"("})");
  const auto result = run(program, {"--touch"}, {"TESSALINE_LOG=debug"});
  EXPECT_EQ(result.exit, 0);
  ASSERT_EQ(result.stderr_lines.size(), 1u) << ::testing::PrintToString(result.stderr_lines);
  const std::string prefix = "Tessaline Settings startup blocked by update: ";
  EXPECT_TRUE(result.stderr_lines[0].starts_with(prefix)) << result.stderr_lines[0];
  EXPECT_GT(result.stderr_lines[0].size(), prefix.size()) << "the reason follows";
  EXPECT_FALSE(window_socket_exists());
  EXPECT_TRUE(fs::exists(install / ".tessaline-update.pending.json"));
}

TEST_F(SettingsProgram, ASecondStartHandsItsPaneToTheRunningWindowAndLeaves) {
  auto mutex = hold_mutex();
  StandInSettingsWindow window;
  const auto result = run({"--touch"});
  EXPECT_EQ(result.exit, 0);
  EXPECT_EQ(result.stderr_lines, std::vector<std::string>{}) << "no box, and only errors are logged";
  EXPECT_EQ(window.dump()["pid"], ::getpid()) << "no window of its own";
  EXPECT_EQ(window.posted(), (std::vector<platform::WindowMessage>{{records::settings_show_pane_message, 3, 0}}));
  EXPECT_TRUE(window.dump()["foreground"]);
}

TEST_F(SettingsProgram, AMinimisedWindowIsRestoredAndBroughtForwardBeforeThePaneArrives) {
  auto mutex = hold_mutex();
  StandInSettingsWindow window(true);
  ASSERT_TRUE(window.dump()["minimized"]);
  const auto result = run({"--pencil"});
  EXPECT_EQ(result.exit, 0);
  const auto state = window.dump();
  EXPECT_FALSE(state["minimized"]);
  EXPECT_TRUE(state["foreground"]);
  const auto sent = window.sent();
  const auto restored = std::ranges::find(
      sent, platform::WindowMessage{platform::wm_size, platform::size_restored, (300ull << 16) | 400});
  EXPECT_NE(restored, sent.end()) << "restored through the procedure";
  EXPECT_EQ(window.posted(), (std::vector<platform::WindowMessage>{{records::settings_show_pane_message, 2, 0}}));
}

TEST_F(SettingsProgram, WithTheMutexHeldAndNoWindowTheStartGivesUpAfterAboutASecond) {
  auto mutex = hold_mutex();
  const auto result = run({"--general"});
  EXPECT_EQ(result.exit, 0);
  EXPECT_EQ(result.stderr_lines, std::vector<std::string>{});
  EXPECT_GE(result.took, 900ms);
  EXPECT_LE(result.took, 3s);
  EXPECT_FALSE(window_socket_exists());
}

TEST_F(SettingsProgram, LogLinesGoToStandardErrorOnlyWithTheirTargetAndPrefix) {
  auto mutex = hold_mutex();
  StandInSettingsWindow window;
  const auto result = run(std::vector<std::string>{}, {"TESSALINE_LOG=info"});
  EXPECT_EQ(result.exit, 0);
  ASSERT_FALSE(result.stderr_lines.empty());
  for (const auto& line : result.stderr_lines)
    EXPECT_NE(line.find(" tessaline_settings [settings] "), std::string::npos) << line;
  EXPECT_FALSE(fs::exists(session_.home() / ".tessaline" / "tessaline.log"));
  EXPECT_EQ(window.posted(), (std::vector<platform::WindowMessage>{{records::settings_show_pane_message, 0, 0}}));
}

// The receiver's tray reaches the same window through the same routine, and starts nothing while it runs.
TEST_F(SettingsProgram, TheTraysSettingsItemForwardsToTheRunningWindow) {
  const fs::path install = session_.root() / "install";
  fs::create_directories(install);
  std::error_code linked;
  fs::create_hard_link(fs::path(TESSALINE_BIN_DIR) / "tessaline-app", install / "tessaline-app", linked);
  if (linked)
    fs::copy_file(fs::path(TESSALINE_BIN_DIR) / "tessaline-app", install / "tessaline-app");
  const fs::path launched = session_.root() / "launched";
  std::ofstream(install / "tessaline-settings") << "#!/bin/sh\necho \"$@\" >> '" << launched.string() << "'\n";
  fs::permissions(install / "tessaline-settings", fs::perms::owner_all);

  StandInSettingsWindow window;
  auto receiver = platform::ChildProcess::start(
      {.argv = {(install / "tessaline-app").string(), "--settings-already-open"},
       .environment = {"HOME=" + session_.home().string(), "USERPROFILE=" + session_.home().string(),
                       "XDG_RUNTIME_DIR=" + session_.runtime().string(),
                       "LOCALAPPDATA=" + (session_.root() / "local").string(),
                       "TESSALINE_LOG=", "TESSALINE_NETWORK_INTERFACES=lo", "TESSALINE_USBMUXD_ADDRESS=127.0.0.1:9"}});
  ASSERT_TRUE(receiver) << receiver.error().message;
  std::string answer;
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (auto reply = platform::ask_tray("click settings", 5s)) {
      answer = *reply;
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(answer, "ok");
  // The receiver also tells the window of every status it writes (0x8004); the pane is what the click sent.
  const auto panes = [&] {
    auto posted = window.posted();
    std::erase_if(posted, [](const platform::WindowMessage& message) {
      return message.message != records::settings_show_pane_message;
    });
    return posted;
  };
  for (int attempt = 0; attempt < 200 && panes().empty(); ++attempt)
    std::this_thread::sleep_for(25ms);
  EXPECT_EQ(panes(), (std::vector<platform::WindowMessage>{{records::settings_show_pane_message, 0, 0}}));
  receiver->terminate();
  auto exit = receiver->wait(20s);
  ASSERT_TRUE(exit) << exit.error().message;
  EXPECT_EQ(*exit, 0);
  EXPECT_FALSE(fs::exists(launched)) << testing::read_bytes(launched);
}

} // namespace
} // namespace tessaline
