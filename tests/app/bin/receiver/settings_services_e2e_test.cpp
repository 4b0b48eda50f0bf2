// What the settings window's services give the user against the real receiver: the launch-at-sign-in command that
// starts it, and the diagnostics report built from its fresh status.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/config/config.hpp"
#include "app/settings/diagnostics.hpp"
#include "app/settings/launch_at_sign_in.hpp"
#include "app/settings/status_reader.hpp"
#include "platform/registry.hpp"
#include "platform/tray_host.hpp"
#include "tests/support/cabled_ipad.hpp"
#include "tests/support/file_events.hpp"
#include "tests/support/receiver_e2e.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using testing::read_file;

// A command line split as CommandLineToArgvW splits it: the program name ends at its closing quote (or the first
// blank when unquoted), without escapes; later arguments follow the C runtime's backslash and quote rules.
std::vector<std::string> split_windows_command_line(std::string_view line) {
  // The result has at least one element: an empty line gives a single empty program name.
  std::vector<std::string> argv;
  std::size_t at = 0;
  std::string program;
  if (at < line.size() && line[at] == '"') {
    // A backslash before the closing quote is an ordinary path character here. If the quote is
    // never closed, the rest of the line is the program name.
    const auto close = line.find('"', at + 1);
    program =
        std::string(line.substr(at + 1, close == std::string_view::npos ? std::string_view::npos : close - at - 1));
    at = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    const auto end = line.find_first_of(" \t", at);
    program = std::string(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    at = end == std::string_view::npos ? line.size() : end;
  }
  argv.push_back(program);
  while (true) {
    // A run of blanks separates only once, and blanks at the end of the line add no argument.
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
      ++at;
    if (at >= line.size())
      break;
    std::string argument;
    // Quotes may open and close in the middle of an argument; a blank ends it only while they are
    // closed. An argument written as "" is kept as an empty string.
    bool quoted = false;
    while (at < line.size() && (quoted || (line[at] != ' ' && line[at] != '\t'))) {
      // Backslashes are counted first because their meaning depends on whether a quote follows the
      // run.
      std::size_t slashes = 0;
      while (at < line.size() && line[at] == '\\') {
        ++slashes;
        ++at;
      }
      if (at < line.size() && line[at] == '"') {
        // Before a quote, each pair of backslashes gives one. An odd one left over makes the quote
        // literal; with an even count the quote is a delimiter. So \" gives a quote, and \\" gives
        // one backslash and switches quoting.
        argument.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          argument += '"';
        } else if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
          // Inside quotes a doubled quote stands for one literal quote, and quoting stays on.
          argument += '"';
          ++at;
        } else {
          quoted = !quoted;
        }
        ++at;
      } else {
        // With no quote after them the backslashes are literal, which keeps Windows paths intact.
        argument.append(slashes, '\\');
        // Checked again because the run of backslashes may have ended at a blank or at the end of
        // the line; the outer loop then closes the argument.
        if (at < line.size() && (quoted || (line[at] != ' ' && line[at] != '\t')))
          argument += line[at++];
      }
    }
    argv.push_back(argument);
  }
  return argv;
}

TEST(SplitWindowsCommandLine, SplitsAsWindowsDoes) {
  EXPECT_EQ(split_windows_command_line(R"("C:\Program Files\app.exe")"),
            std::vector<std::string>{R"(C:\Program Files\app.exe)"});
  // Without quotes the path breaks at its blank, which is the mistake the sign-in command has to
  // avoid.
  EXPECT_EQ(split_windows_command_line(R"(C:\Program Files\app.exe)"),
            (std::vector<std::string>{R"(C:\Program)", R"(Files\app.exe)"}));
  // In the last argument two backslashes before a quote become one and open the quoting, so the
  // blank between i and j belongs to the argument. In f\"g the quote is literal and opens nothing.
  EXPECT_EQ(split_windows_command_line(R"("a b" c "d e" f\"g h\\"i j")"),
            (std::vector<std::string>{"a b", "c", "d e", "f\"g", R"(h\i j)"}));
}

TEST(SettingsServicesOfTheReceiver, TheSignInCommandStartsTheInstalledReceiver) {
  testing::PrivateSession session;
  // Has to be in place before the first sign-in call, so that the tests' entry goes to the
  // session's own folder.
  testing::ScopedEnvironment registry{"TESSALINE_REGISTRY", (session.root() / "registry").string()};
  // A folder with a blank, as "Program Files" has: the quotes keep it one argument.
  const auto install = session.root() / "Program Files" / "Tessaline";
  const auto receiver_program = testing::install_receiver(session.root() / "built");
  fs::create_directories(install);
  // The receiver is copied under the name that the sign-in command is expected to start.
  fs::copy_file(receiver_program, install / "tessaline-app.exe");
  auto system = settings::running_sign_in_system();
  // Makes the settings code believe it runs from the install folder. No tessaline-settings.exe is
  // created there; the expected command is tessaline-app.exe beside that path. The lambda refers
  // to `install`, which must outlive `system`.
  system.current_executable = [&]() -> Result<fs::path> { return install / "tessaline-settings.exe"; };

  // Shows that the entry is absent at first, so the value read below comes from the call that
  // follows.
  ASSERT_EQ(settings::launch_at_sign_in_enabled(system), false);
  ASSERT_TRUE(settings::set_launch_at_sign_in(true, system));
  EXPECT_EQ(settings::launch_at_sign_in_enabled(system), true);
  const auto command =
      platform::read_registry_text(platform::RegistryRoot::current_user, platform::run_key, settings::run_value_name);
  ASSERT_TRUE(command) << command.error().message;
  const auto argv = split_windows_command_line(*command);
  // Comparing the whole list also proves that there are no extra arguments; unquoted, the path
  // would split at "Program Files".
  ASSERT_EQ(argv, std::vector<std::string>{(install / "tessaline-app.exe").string()}) << *command;

  // What the system does at sign-in: exactly that command, in the user's session.
  auto receiver = platform::ChildProcess::start(
      {.argv = argv,
       .environment = {"HOME=" + session.home().string(), "USERPROFILE=" + session.home().string(),
                       "XDG_RUNTIME_DIR=" + session.runtime().string(), "TESSALINE_USBMUXD_ADDRESS=127.0.0.1:9",
                       "TESSALINE_INJECT_LOG=" + (session.root() / "inject.jsonl").string(),
                       std::string("TESSALINE_DISPLAYS=") + TESSALINE_FIXTURES_DIR + "/startup/one_display.json",
                       "TESSALINE_NETWORK_INTERFACES=lo", "LANG=C.UTF-8"}});
  ASSERT_TRUE(receiver) << receiver.error().message;
  std::string dump;
  ASSERT_TRUE(testing::wait_for(
      [&] {
        auto answer = platform::ask_tray("dump", 2s);
        dump = answer.value_or("");
        // A tray that does not answer yet, or answers with something other than a JSON object,
        // counts as not ready and is asked again.
        return answer && nlohmann::json::parse(*answer, nullptr, false).is_object();
      },
      {session.runtime(), session.runtime() / "tessaline"}, 30s, 200ms))
      << read_file(session.home() / ".tessaline" / "tessaline.log");
  // A fatal failure inside the helper would end only the helper; the wrapper ends the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(testing::stop_receiver(*receiver));

  ASSERT_TRUE(settings::set_launch_at_sign_in(false, system));
  // Switching off has to remove the value: the read must fail with registry_not_found, which an
  // emptied entry would not give.
  EXPECT_EQ(
      platform::read_registry_text(platform::RegistryRoot::current_user, platform::run_key, settings::run_value_name)
          .error()
          .code,
      platform::registry_not_found);
  EXPECT_EQ(settings::launch_at_sign_in_enabled(system), false);
}

// Follows the data from the cable to the text: the receiver writes status.json, read_status_file
// turns it into a snapshot, and the report is built from that snapshot and a default
// configuration, so the device details can come only from the status.
TEST(SettingsServicesOfTheReceiver, TheDiagnosticsReportShowsTheCabledIpad) {
  testing::PrivateSession session;
  testing::ScopedEnvironment registry{"TESSALINE_REGISTRY", (session.root() / "registry").string()};
  const auto data_dir = session.home() / ".tessaline";
  const auto status_path = data_dir / "status.json";

  auto cable = testing::start_cabled_ipad({"--usb"}, "DIAGNOSTICS-IPAD-SERIAL");
  auto receiver = testing::start_receiver(session, cable.mux_address);
  ASSERT_TRUE(receiver) << receiver.error().message;

  std::optional<settings::SettingsStatusSnapshot> status;
  ASSERT_TRUE(testing::wait_for(
      [&] {
        auto read = settings::read_status_file();
        // An unreadable file, an absent status and a status without a connection all mean another
        // try. `device_info` is required too, because the model and OS lines checked below
        // describe the device.
        if (!read || !*read || !(*read)->connected || !(*read)->device_info)
          return false;
        status = **read;
        return true;
      },
      {session.home(), data_dir}, 30s))
      << read_file(status_path) << read_file(data_dir / "tessaline.log");

  const auto report = settings::build_diagnostics_report(config::default_config(), status, {});
  // The newlines on both sides make each search match a complete line, so an OS of 17.5.1 would
  // not pass for 17.5.
  EXPECT_NE(report.find("\nReceiver: running\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nActive transport: USB\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nDevice model: iPad8,11\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nDevice OS: 17.5\n"), std::string::npos) << report;
  ASSERT_NO_FATAL_FAILURE(testing::stop_receiver(*receiver));
}

} // namespace
} // namespace tessaline
