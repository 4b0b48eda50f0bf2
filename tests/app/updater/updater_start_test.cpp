#include "app/updater/updater_start.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/child_process.hpp"
#include "platform/message_box.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::updater {
namespace {

const std::string job(32, 'a');
// 64 characters, the last one not a zero. `token.substr(1)` is therefore 63 characters of the same
// kind, and its row can fail only for its length.
const std::string token = std::string(63, '0') + "f";

struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;
  // Empty when the command line must be refused as a whole; no partly filled request is expected.
  std::optional<UpdateRequest> expected;
};

std::vector<CommandLineCase> command_line_cases() {
  // Still 32 characters, so the capital letter alone must cause the refusal.
  const std::string upper_job = std::string(31, 'a') + "A";
  // Each refused row departs from a good command line in one respect. In the last two, the byte
  // 0xFF occurs nowhere in UTF-8, and 0xC3 opens a two-byte sequence that "(" cannot continue.
  return {
      {"job then token", {"--job", job, "--token", token}, UpdateRequest{job, token, false}},
      {"token then job", {"--token", token, "--job", job}, UpdateRequest{job, token, false}},
      {"with recover", {"--job", job, "--token", token, "--recover"}, UpdateRequest{job, token, true}},
      {"recover first", {"--recover", "--token", token, "--job", job}, UpdateRequest{job, token, true}},
      {"recover twice", {"--job", job, "--token", token, "--recover", "--recover"}, std::nullopt},
      {"job alone", {"--job", job}, std::nullopt},
      {"token alone", {"--token", token}, std::nullopt},
      {"recover alone", {"--recover"}, std::nullopt},
      {"nothing", {}, std::nullopt},
      {"upper-case job digit", {"--job", upper_job, "--token", token}, std::nullopt},
      {"job of 33", {"--job", job + "a", "--token", token}, std::nullopt},
      {"token of 63", {"--job", job, "--token", token.substr(1)}, std::nullopt},
      {"option taken as the job", {"--job", "--token", token}, std::nullopt},
      {"value missing at the end", {"--token", token, "--job"}, std::nullopt},
      {"job twice", {"--job", job, "--token", token, "--job", job}, std::nullopt},
      {"stray argument", {"--job", job, "--token", token, "C:\\stray.txt"}, std::nullopt},
      {"joined by equals", {"--job=" + job, "--token", token}, std::nullopt},
      {"option in capitals", {"--JOB", job, "--token", token}, std::nullopt},
      {"argument not utf-8", {"--job", job, "--token", token, "\xff"}, std::nullopt},
      {"value not utf-8", {"--job", "\xc3(", "--token", token}, std::nullopt},
  };
}

TEST(UpdateRequest, CommandLineTable) {
  for (const auto& row : command_line_cases())
    EXPECT_EQ(parse_update_request(row.arguments), row.expected) << row.name;
}

struct Recorded {
  std::vector<std::optional<UpdateRequest>> dialogs;
  std::vector<std::tuple<std::string, std::string, std::uint32_t>> boxes;
};

// The services hold `recorded` by reference, so it must outlive them; `dialog_result` is copied
// and given back at every call.
UpdaterStartServices recording(Recorded& recorded, Result<void> dialog_result) {
  return UpdaterStartServices{
      .show_progress_dialog =
          [&recorded, dialog_result](std::optional<UpdateRequest> request) {
            recorded.dialogs.push_back(std::move(request));
            return dialog_result;
          },
      .show_message_box = [&recorded](std::string_view caption, std::string_view text,
                                      std::uint32_t flags) { recorded.boxes.emplace_back(caption, text, flags); },
  };
}

TEST(UpdaterStart, EveryRequestGoesToTheDialogAndOnlyAFailedDialogToTheBox) {
  Recorded recorded;
  const std::vector<std::string> valid{"--token", token, "--job", job};
  run_updater(valid, recording(recorded, {}));
  run_updater(std::vector<std::string>{"--JOB"}, recording(recorded, {}));
  // The refused command line reaches the dialog too, as an empty request, in the order of the two
  // runs.
  EXPECT_EQ(recorded.dialogs,
            (std::vector<std::optional<UpdateRequest>>{UpdateRequest{job, token, false}, std::nullopt}));
  EXPECT_TRUE(recorded.boxes.empty());

  Recorded failed;
  run_updater(valid, recording(failed, fail("The specified resource type cannot be found in the image file.")));
  // Ends the test on a wrong count, since the next check reads `boxes[0]`.
  ASSERT_EQ(failed.boxes.size(), 1U);
  EXPECT_EQ(failed.boxes[0], std::make_tuple(std::string("Tessaline Update"),
                                             std::string("The specified resource type cannot be found in the image "
                                                         "file."),
                                             platform::mb_iconerror));
}

// The built program, headless: what its dialog printed, and its exit code.
struct ProgramRun {
  // Stays -1 when the program does not start or its exit code cannot be had, so a check for 0
  // fails then.
  int exit_code = -1;
  std::string printed;
};

ProgramRun run_updater_program(const std::vector<std::string>& arguments, const std::filesystem::path& home,
                               const std::string& lang, const std::optional<std::string>& script = std::nullopt) {
  platform::ChildProcessOptions options;
  options.argv.push_back(std::string(TESSALINE_BIN_DIR) + "/tessaline-updater");
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  std::string script_path;
  if (script) {
    script_path = (home / "dialog-script.txt").string();
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the program starts.
    std::ofstream(script_path) << *script << "\n";
  }
  // The home variables of Windows and Linux all lead to the scratch folder. The three language
  // variables that would outrank LANG are emptied, so `lang` decides.
  options.environment = {"HOME=" + home.string(),
                         "USERPROFILE=" + home.string(),
                         "LOCALAPPDATA=" + home.string(),
                         "XDG_RUNTIME_DIR=" + home.string(),
                         "LANGUAGE=",
                         "LC_ALL=",
                         "LC_MESSAGES=",
                         "LANG=" + lang,
                         "TESSALINE_DIALOG_SCRIPT=" + script_path};
  options.pipe_stderr = true;
  auto child = platform::ChildProcess::start(std::move(options));
  if (!child)
    return {};
  ProgramRun run;
  // The 20 seconds bound the wait for each line, not the whole run. Reading comes before the wait
  // for the exit, as a program blocked on a full pipe would never end.
  while (auto line = child->read_stderr_line(std::chrono::seconds(20))) {
    if (!*line)
      break;
    run.printed += **line + "\n";
  }
  if (auto code = child->wait(std::chrono::seconds(20)))
    run.exit_code = *code;
  if (script)
    std::filesystem::remove(script_path);
  return run;
}

// Counts folders as well as files, at every depth.
std::size_t entries_in(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::recursive_directory_iterator(folder),
                                                std::filesystem::recursive_directory_iterator()));
}

constexpr std::string_view invalid_english =
    "[update-progress] Update not completed\n\nInvalid update request. Start the update from Tessaline Settings.\n";
constexpr std::string_view invalid_chinese =
    "[update-progress] 更新未完成\n\n更新请求无效。请从 Tessaline 设置中开始更新。\n";

TEST(UpdaterProgram, CommandLineTableAsTheRealProgram) {
  for (const auto& row : command_line_cases()) {
    // A new folder for each row, so what an accepted request leaves cannot be counted against a
    // refused one.
    testing::ScratchFolder home;
    const auto run = run_updater_program(row.arguments, home.path(), "en_US.UTF-8");
    EXPECT_EQ(run.exit_code, 0) << row.name;
    EXPECT_TRUE(run.printed.starts_with("[update-progress] Preparing update…\n")) << row.name << "\n" << run.printed;
    if (row.expected) {
      // A well-formed request for a job that is not there: the job's own checks end it.
      EXPECT_EQ(run.printed.find("Invalid update request"), std::string::npos) << row.name << "\n" << run.printed;
      EXPECT_NE(run.printed.find("[update-progress] Update not completed\n\n"), std::string::npos) << run.printed;
      // The token must not show up in what the user is told.
      EXPECT_EQ(run.printed.find(token), std::string::npos) << row.name;
    } else {
      EXPECT_TRUE(run.printed.ends_with(invalid_english)) << row.name << "\n" << run.printed;
      // A refused request must leave not even an empty folder in the home.
      EXPECT_EQ(entries_in(home.path()), 0U) << row.name;
    }
  }
}

TEST(UpdaterProgram, InvalidRequestInChinese) {
  testing::ScratchFolder home;
  const auto run = run_updater_program({"--recover"}, home.path(), "zh_CN.UTF-8");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.printed.ends_with(invalid_chinese)) << run.printed;
}

TEST(UpdaterProgram, ADialogThatCannotShowBecomesAnErrorBox) {
  testing::ScratchFolder home;
  // The request is well formed, so the scripted failure of the dialog is what brings up the box,
  // and the box must be the first thing printed.
  const auto run =
      run_updater_program({"--job", job, "--token", token}, home.path(), "en_US.UTF-8", "update-progress fail");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.printed.find("[update-progress]"), std::string::npos) << run.printed;
  EXPECT_TRUE(run.printed.starts_with("[dialog] error: ")) << run.printed;
}

} // namespace
} // namespace tessaline::updater
