#include <sys/stat.h>

#include <csignal>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/tray/tray_loop.hpp"
#include "platform/child_process.hpp"
#include "platform/tray_host.hpp"
#include "platform/window_messages.hpp"
#include "tests/support/case_name.hpp"
#include "tests/support/file_events.hpp"
#include "tests/support/receiver_e2e.hpp"
#include "tests/support/receiver_installation.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline {
namespace {

using namespace std::chrono_literals;

using testing::read_file;

// tessaline-app in a private home and runtime folder (set in this process too, so tray.sock and the listener
// window are found where the receiver made them).
class ReceiverProgram : public ::testing::Test {
protected:
  platform::ChildProcess start(std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), receiver_program_.string());
    auto child = platform::ChildProcess::start(
        {.argv = arguments,
         .environment = {"HOME=" + session_.home().string(), "USERPROFILE=" + session_.home().string(),
                         "XDG_RUNTIME_DIR=" + session_.runtime().string(), "TESSALINE_LOG="},
         .pipe_stdout = true,
         .pipe_stderr = true});
    EXPECT_TRUE(child) << child.error().message;
    return std::move(*child);
  }

  // The tray answers once start-up has reached the tray loop; its socket appears in the runtime folder then.
  std::string wait_for_tray() {
    std::string dump;
    testing::wait_for(
        [&] {
          auto answer = platform::ask_tray("dump", 2s);
          if (answer)
            dump = *answer;
          return answer.has_value();
        },
        {session_.runtime(), session_.runtime() / "tessaline"}, 20s);
    return dump;
  }

  std::filesystem::path data_dir() const { return session_.home() / ".tessaline"; }
  std::string log() const { return read_file(data_dir() / "tessaline.log"); }

  // Log lines are written as they happen; this waits until `text` shows up.
  bool wait_for_log(std::string_view text) {
    return testing::wait_for([&] { return log().find(text) != std::string::npos; }, {session_.home(), data_dir()}, 20s);
  }

  testing::PrivateSession session_;
  std::filesystem::path receiver_program_ = testing::install_receiver(session_.root() / "install");
};

TEST_F(ReceiverProgram, FirstRunStartsLogsAndQuitsCleanlyOnSigterm) {
  auto receiver = start();
  const auto dump = wait_for_tray();
  ASSERT_FALSE(dump.empty());
  EXPECT_EQ(nlohmann::json::parse(dump)["menu"].back()["id"], "quit");

  ASSERT_NO_FATAL_FAILURE(testing::stop_receiver(receiver));
  EXPECT_EQ(receiver.read_stdout_to_end(2s).value_or("?"), "");
  auto error_line = receiver.read_stderr_line(2s);
  ASSERT_TRUE(error_line);
  EXPECT_EQ(*error_line, std::nullopt); // nothing on standard error

  const auto text = log();
  EXPECT_NE(text.find(" info Tessaline Windows v0.3.0\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" info config: Config { pencil_mapping: Absolute,"), std::string::npos);
  EXPECT_EQ(text.find(" debug "), std::string::npos);
  // The settings program is not part of this build: its absence is logged and the receiver runs on.
  EXPECT_NE(text.find("[tray] failed to launch settings (" +
                      (receiver_program_.parent_path() / "tessaline-settings").string() + "): "),
            std::string::npos)
      << text;
  // The first run is remembered.
  EXPECT_NE(read_file(data_dir() / "config.toml").find("initial_setup_presented = true"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(session_.runtime() / "tessaline" / "tray.sock"));
}

TEST_F(ReceiverProgram, SecondStartLeavesQuietlyAndTheFirstRunsOn) {
  auto first = start({"--settings-already-open"});
  ASSERT_FALSE(wait_for_tray().empty());

  auto second = start();
  auto second_exit = second.wait(20s);
  ASSERT_TRUE(second_exit);
  EXPECT_EQ(*second_exit, 0);
  EXPECT_EQ(second.read_stdout_to_end(2s).value_or("?"), "");
  auto second_error = second.read_stderr_line(2s);
  ASSERT_TRUE(second_error);
  EXPECT_EQ(*second_error, std::nullopt);
  // The first keeps logging as it runs; the second wrote no line of its own start-up.
  const auto text = log();
  EXPECT_EQ(text.find("Tessaline Windows v0.3.0"), text.rfind("Tessaline Windows v0.3.0"));
  EXPECT_FALSE(wait_for_tray().empty()); // the first answers as before

  auto quit = platform::ask_tray("click quit", 5s);
  ASSERT_TRUE(quit);
  EXPECT_EQ(*quit, "ok");
  auto first_exit = first.wait(20s);
  ASSERT_TRUE(first_exit);
  EXPECT_EQ(*first_exit, 0);
  EXPECT_EQ(log().find("[tray] failed to launch settings"), std::string::npos);
}

TEST_F(ReceiverProgram, SigintIsAQuitToo) {
  auto receiver = start({"--settings-already-open"});
  ASSERT_FALSE(wait_for_tray().empty());
  ::kill(receiver.id(), SIGINT);
  auto exit = receiver.wait(20s);
  ASSERT_TRUE(exit);
  EXPECT_EQ(*exit, 0);
}

TEST_F(ReceiverProgram, TrayAndListenerCommandsReachTheCoordinator) {
  auto receiver = start({"--settings-already-open"});
  ASSERT_FALSE(wait_for_tray().empty());
  ASSERT_TRUE(wait_for_log("listening for iPad"));

  EXPECT_EQ(platform::ask_tray("click pencil-relative", 5s).value_or("?"), "ok");
  EXPECT_TRUE(wait_for_log("[tray] switched Pencil mode → Relative"));
  const auto menu = nlohmann::json::parse(wait_for_tray())["menu"];
  const auto pencil =
      std::find_if(menu.begin(), menu.end(), [](const nlohmann::json& item) { return item["id"] == "pencil"; });
  ASSERT_NE(pencil, menu.end()) << menu;
  EXPECT_EQ((*pencil)["children"][1], (nlohmann::json{{"kind", "check"},
                                                      {"id", "pencil-relative"},
                                                      {"text", "Relative"},
                                                      {"checked", true},
                                                      {"enabled", true},
                                                      {"visible", true}}))
      << menu;

  auto posted = platform::post_window_message(tray::listener_window_class, {platform::wm_displaychange, 0, 0});
  ASSERT_TRUE(posted && *posted);
  EXPECT_TRUE(wait_for_log("[display] immediate display/DPI change applied; input mapping rebuilt"));

  testing::stop_receiver(receiver);
}

// The data folder as the receiver finds it at its start.
struct DataFolderBefore {
  const char* what;
  std::optional<std::filesystem::perms> mode; // nothing: there is no data folder yet
};

class ReceiverPrivateFiles : public ReceiverProgram, public ::testing::WithParamInterface<DataFolderBefore> {};

// The data folder holds the trust store and the data-protection key: whatever the receiver wrote, in the home and
// in the runtime folder, is the user's alone, and a data folder left open to others is closed at the start.
TEST_P(ReceiverPrivateFiles, EverythingItWroteIsTheUsersAlone) {
  namespace fs = std::filesystem;
  if (const auto mode = GetParam().mode) {
    fs::create_directory(data_dir());
    fs::permissions(data_dir(), *mode);
  }
  auto receiver = start();
  ASSERT_FALSE(wait_for_tray().empty());
  ASSERT_TRUE(wait_for_log("listening for iPad"));
  ASSERT_NO_FATAL_FAILURE(testing::stop_receiver(receiver));

  std::map<std::string, std::string> modes; // below the test's own folder: its access bits
  for (const auto& start : {session_.home(), session_.runtime()}) {
    for (const auto& entry : fs::recursive_directory_iterator(start)) {
      struct stat info {};
      ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0) << entry.path();
      const auto mode = fmt::format("{:04o}", info.st_mode & 07777);
      modes[fs::relative(entry.path(), session_.root()).string()] = mode;
      if (S_ISDIR(info.st_mode))
        EXPECT_EQ(mode, "0700") << entry.path();
      else if (S_ISREG(info.st_mode))
        EXPECT_EQ(mode, "0600") << entry.path();
      else
        ADD_FAILURE() << entry.path() << " stayed behind (mode " << mode << ")";
    }
  }
  // What every start writes, so the check above has something to look at.
  for (const char* written : {"home/.tessaline", "home/.tessaline/config.toml", "home/.tessaline/tessaline.log",
                              "home/.tessaline/tessaline.log.lock", "run/tessaline"})
    EXPECT_TRUE(modes.contains(written)) << written;
}

INSTANTIATE_TEST_SUITE_P(DataFolder, ReceiverPrivateFiles,
                         ::testing::Values(DataFolderBefore{"missing", std::nullopt},
                                           DataFolderBefore{"open to others", std::filesystem::perms(0755)},
                                           DataFolderBefore{"writable by everyone", std::filesystem::perms(0777)}),
                         ::tessaline::testing::NamedAfter<&DataFolderBefore::what>{});

} // namespace
} // namespace tessaline
