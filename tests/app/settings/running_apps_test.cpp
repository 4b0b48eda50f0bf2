/*
 * Starts real processes, describes their windows in a JSON file that an environment variable
 * names, and checks the list that list_running_apps makes of them. A test starts its programs,
 * adds windows in the order it wants them seen, and calls list, which writes the file and then
 * queries it. The last two tests call the naming step and the window filter directly and need no
 * processes.
 */
#include "app/settings/running_apps.hpp"

#include <chrono>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/child_process.hpp"
#include "platform/process_identity.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::settings {
namespace {

namespace fs = std::filesystem;

// Real processes, each a copy of a sleeping program under the name the test gives it, and the window list the
// desktop would report for them.
class RunningApps : public ::testing::Test {
protected:
  // The order of these members matters: the file path needs the folder, and the variable needs the
  // path. Destruction runs the other way, so the child handles go before the folder with their
  // programs.
  testing::ScratchFolder scratch;
  fs::path windows_file = scratch.path() / "windows.json";
  testing::ScopedEnvironment windows_variable{"TESSALINE_WINDOWS", windows_file.string()};
  std::vector<platform::ChildProcess> children;
  nlohmann::json windows = nlohmann::json::array();
  std::uint64_t next_window = 100;

  // Copies /bin/sleep under the wanted name, because the name is taken from the executable a
  // process really runs.
  std::uint32_t start(const std::string& file_name) {
    // A folder for each child, numbered by the children so far, lets two processes share a file
    // name such as brush.exe.
    const auto folder = scratch.path() / std::to_string(children.size());
    fs::create_directories(folder);
    const auto program = folder / file_name;
    fs::copy_file("/bin/sleep", program);
    fs::permissions(program, fs::perms::owner_all);
    platform::ChildProcessOptions options;
    options.argv = {program.string(), "120"};
    auto child = platform::ChildProcess::start(std::move(options));
    EXPECT_TRUE(child) << (child ? "" : child.error().message);
    const auto pid = static_cast<std::uint32_t>(child->id());
    // Kept by the fixture before the wait, which can fail; the id was read first because the child
    // is moved here.
    children.push_back(std::move(*child));
    wait_until_running(pid, program);
    return pid;
  }

  // Until exec has replaced the forked copy of this test, the process still shows the test's own program.
  static void wait_until_running(std::uint32_t pid, const fs::path& program) {
    // At most 2000 tries with a pause of 1 ms, so a program that never starts fails the test after
    // some seconds and does not hang it.
    for (int attempt = 0; attempt < 2000; ++attempt) {
      if (auto process = platform::open_process(pid))
        if (auto info = platform::read_process_info(*process);
            info && info->executable.filename() == program.filename())
          return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "process " << pid << " never ran " << program;
  }

  // The defaults describe a window that counts: visible and with owner 0.
  void window(std::uint32_t pid, bool visible = true, std::uint64_t owner = 0) {
    windows.push_back({{"window", next_window++}, {"pid", pid}, {"visible", visible}, {"owner", owner}});
  }

  std::vector<RunningApp> list() {
    // The temporary stream closes at the end of this statement, so the whole text is in the file
    // before the query reads it.
    std::ofstream(windows_file) << windows.dump();
    return list_running_apps();
  }
};

TEST_F(RunningApps, OneEntryPerExecutableInLowerCasedOrder) {
  const auto photo = start("Photo.exe");
  const auto brush_one = start("brush.exe");
  const auto brush_two = start("brush.exe");
  window(photo);
  window(photo);
  window(photo);
  window(brush_one);
  window(brush_two, true, 0);
  // By plain byte order "Photo" would come first, as capitals precede small letters; comparing in
  // lower case puts "brush" ahead. Two brush.exe processes and three windows of Photo.exe give one
  // entry each.
  EXPECT_EQ(list(), (std::vector<RunningApp>{{"brush", "brush.exe"}, {"Photo", "Photo.exe"}}));
}

// Of names that differ in ASCII case alone, the process whose first window comes later supplies
// the spelling. Ä and ä lie outside ASCII, so they are different names.
TEST_F(RunningApps, NamesEqualButForAsciiCaseGiveTheLaterProcessOthersStayApart) {
  const auto upper = start("DrawTool.exe");
  const auto lower = start("drawtool.EXE");
  const auto umlaut = start("Ärger.exe");
  const auto small_umlaut = start("ärger.exe");
  window(upper);
  window(lower);
  window(upper); // a later window of a process already seen changes nothing
  window(umlaut);
  window(small_umlaut);
  EXPECT_EQ(list(),
            (std::vector<RunningApp>{{"drawtool", "drawtool.EXE"}, {"Ärger", "Ärger.exe"}, {"ärger", "ärger.exe"}}));
}

// Starts the programs in the same order as the test above and swaps their windows, so the spelling
// must come from window order and not from process age.
TEST_F(RunningApps, TheOrderOfFirstWindowsDecidesWhichCaseIsKept) {
  const auto upper = start("DrawTool.exe");
  const auto lower = start("drawtool.EXE");
  window(lower);
  window(upper);
  EXPECT_EQ(list(), (std::vector<RunningApp>{{"DrawTool", "DrawTool.exe"}}));
}

// Left out are this test's own process, owned and hidden windows, a program that is not an .exe,
// an ended process and process 0. shown.exe counts through its third window, after two that do not
// qualify.
TEST_F(RunningApps, WindowsThatDoNotQualifyAndProcessesThatDoNotCount) {
  const auto owned = start("dialog.exe");
  const auto hidden = start("hidden.exe");
  const auto notes = start("notes.com");
  const auto gone = start("gone.exe");
  const auto shown = start("shown.exe");
  window(static_cast<std::uint32_t>(::getpid()));
  window(owned, true, 7);
  window(hidden, false);
  window(notes);
  window(gone);
  window(0);
  window(shown, false);
  window(shown, true, 3);
  window(shown);
  // Index 3 is gone.exe, the fourth program started. The wait makes sure it has ended before the
  // list is read.
  children[3].kill();
  ASSERT_TRUE(children[3].wait(std::chrono::seconds(10)));
  EXPECT_EQ(list(), (std::vector<RunningApp>{{"shown", "shown.exe"}}));
}

TEST_F(RunningApps, NoWindowListOrABrokenOneKeepsWhatWasFound) {
  // At this point no window file has been written.
  EXPECT_TRUE(list_running_apps().empty());
  const auto app = start("app.exe");
  window(app);
  // An entry that cannot be read ends the reading: app.exe before it is kept, after.exe behind it
  // is never reached.
  windows.push_back({{"window", "not a number"}});
  window(start("after.exe"));
  EXPECT_EQ(list(), (std::vector<RunningApp>{{"app", "app.exe"}}));
}

TEST(RunningAppEntry, TheKeyLowersOnlyAsciiLetters) {
  const auto entry = running_app_entry("C:\\Apps\\ÄBC.Exe");
  ASSERT_TRUE(entry);
  // "BC.Exe" is lowered and "Ä" stays, while the app keeps its own spelling. The folder is cut off
  // at the backslash.
  EXPECT_EQ(entry->key, "Äbc.exe");
  EXPECT_EQ(entry->app, (RunningApp{"ÄBC", "ÄBC.Exe"}));
  // The name has to end in .exe, in any ASCII case, and have something before it, so ".exe" alone
  // is refused.
  for (std::string_view not_exe : {"tool.exe.bak", ".exe", "tool.ex", "tool.exee", "tool"})
    EXPECT_FALSE(running_app_entry(not_exe)) << not_exe;
}

TEST(CollectWindowProcessIds, EachProcessOnceInFirstSeenOrder) {
  std::vector<std::uint32_t> ids;
  const platform::ListedWindow windows[] = {
      {1, 30, true, 0}, {2, 10, true, 0}, {3, 30, true, 0}, {4, 99, true, 0}, {5, 20, true, 4}, {6, 40, false, 0},
  };
  // 99 stands for the caller's own process. 30 and 10 are collected, the second 30 is a repeat, 99
  // is skipped, 20 has an owner and 40 is hidden. The call returns true for skipped windows as
  // well.
  for (const auto& window : windows)
    EXPECT_TRUE(collect_window_process_ids(window, 99, ids));
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{30, 10}));
}

} // namespace
} // namespace tessaline::settings
