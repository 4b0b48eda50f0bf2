/*
 * Checks the save and open dialogs, the error box and the clipboard copy of the settings window
 * without a real desktop. Dialogs take their answers from a script file named by an environment
 * variable and print to standard error what they were asked to show, which the tests compare word
 * for word. The clipboard is checked twice: through a file that receives the text, and through a
 * recording object that proves the order of calls and the release of memory when a step fails.
 */
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "app/bin/settings/native_dialogs.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::settings_app {
namespace {

// What the dialog stand-in printed while `show` ran, with `script` as its answers.
template <typename F> std::string printed(const std::string& script, F&& show) {
  // The script is written and closed before the variable points to it. Folder and variable both
  // last until the function returns, so they cover the whole run of `show` and do not reach into
  // the next call.
  testing::ScratchFolder folder;
  std::ofstream(folder.path() / "dialogs") << script;
  testing::ScopedEnvironment dialogs("TESSALINE_DIALOG_SCRIPT", (folder.path() / "dialogs").string());
  ::testing::internal::CaptureStderr();
  show();
  return ::testing::internal::GetCapturedStderr();
}

TEST(SettingsDialogs, TheSaveDialogOffersATextFileWithOverwritePrompt) {
  Result<std::optional<std::filesystem::path>> chosen;
  auto shown = printed("file-save /tmp/out/report.txt\n", [&] { chosen = save_diagnostics_dialog(7, true); });
  EXPECT_EQ(shown, "[dialog] file-save: types \"Text\" *.txt; name \"Tessaline-Diagnostics.txt\"; extension \"txt\"; "
                   "options overwrite-prompt no-change-dir force-file-system -> /tmp/out/report.txt\n");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, std::filesystem::path("/tmp/out/report.txt"));

  // Cancelling is a success that carries no path, so callers must test the result first and the
  // optional inside it second.
  shown = printed("file-save cancel\n", [&] { chosen = save_diagnostics_dialog(7, true); });
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, std::nullopt);
}

TEST(SettingsDialogs, TheOpenDialogOffersApplicationsThatMustExist) {
  Result<std::optional<std::filesystem::path>> chosen;
  // The second argument picks the dialog: with false the same function shows an open dialog for
  // programs, whose options demand an existing path and file, in place of the overwrite prompt.
  auto shown = printed("", [&] { chosen = save_diagnostics_dialog(std::nullopt, false); });
  EXPECT_EQ(shown, "[dialog] file-open: types \"Applications\" *.exe; options no-change-dir force-file-system "
                   "path-must-exist file-must-exist -> cancel\n");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, std::nullopt) << "no answer in the script: the user cancels";
}

TEST(SettingsDialogs, TheErrorBoxShowsItsText) {
  EXPECT_EQ(printed("", [] { show_error_box(std::nullopt, "register Tessaline Settings window: denied"); }),
            "[dialog] error: register Tessaline Settings window: denied -> ok\n");
  // The byte 0xff never occurs in UTF-8, so the conversion fails, yet the box must still appear
  // and be answered.
  EXPECT_EQ(printed("", [] { show_error_box(3, std::string("bad \xff text")); }), "[dialog] error:  -> ok\n")
      << "text that cannot be converted is shown empty";
}

TEST(SettingsClipboard, TheTextArrivesWholeEndingInOneNul) {
  // U+1F58A lies beyond 16 bits and becomes the surrogate pair D83D DD8A, so three characters give
  // four units, and the closing NUL makes five.
  EXPECT_EQ(clipboard_text("a\u00e9\U0001F58A"), (std::u16string{u'a', u'\u00e9', 0xD83D, 0xDD8A, u'\0'}));
  EXPECT_EQ(clipboard_text(""), std::u16string(1, u'\0'));
  // Invalid UTF-8 gives no text at all, not a text with replacement characters.
  EXPECT_EQ(clipboard_text("\xff"), std::nullopt);

  testing::ScratchFolder folder;
  const auto file = folder.path() / "clipboard.txt";
  testing::ScopedEnvironment clipboard("TESSALINE_CLIPBOARD", file.string());
  const std::string report = "Tessaline diagnostics\nversion 0.3.0\n\u00fcber \U0001F58A\n";
  ASSERT_TRUE(copy_diagnostics_to_clipboard(1, report));
  // The file holds the report as UTF-8 again, without the NUL that the clipboard format needs.
  EXPECT_EQ(testing::read_bytes(file), report);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Only the owner may read or write the file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SettingsClipboard, AFailedLockOrSetFreesTheMemoryAndClosesTheClipboard) {
  // The log lives outside the recorded clipboard because that object is destroyed inside the copy,
  // and its last entry, "close", comes from the destructor.
  struct Log {
    std::vector<std::string> calls;
    bool lock_fails = false;
    bool set_fails = false;
  };
  struct Recorded final : platform::OpenClipboard {
    explicit Recorded(Log& log) : log(log) {}
    ~Recorded() override { log.calls.push_back("close"); }
    Result<void> empty() override {
      log.calls.push_back("empty");
      return {};
    }
    Result<std::uintptr_t> allocate(std::size_t units) override {
      log.calls.push_back("allocate " + std::to_string(units));
      buffer.resize(units);
      // The handle 42 is arbitrary; it returns in "free 42", which proves that the block freed is
      // the one allocated.
      return 42;
    }
    char16_t* lock(std::uintptr_t) override {
      log.calls.push_back("lock");
      return log.lock_fails ? nullptr : buffer.data();
    }
    void unlock(std::uintptr_t) override { log.calls.push_back("unlock"); }
    void free(std::uintptr_t memory) override { log.calls.push_back("free " + std::to_string(memory)); }
    Result<void> set_unicode_text(std::uintptr_t) override {
      log.calls.push_back("set");
      if (log.set_fails)
        return fail("Access is denied. (os error 5)");
      return {};
    }
    Log& log;
    std::u16string buffer;
  };
  Log log;
  const ClipboardOpener open = [&](std::optional<std::uint64_t>) -> Result<std::unique_ptr<platform::OpenClipboard>> {
    log.calls.push_back("open");
    return std::make_unique<Recorded>(log);
  };
  ASSERT_TRUE(copy_diagnostics_to_clipboard(1, "ok", open));
  // "ok" needs three units with its NUL. There is no "free" after a successful set, because from
  // then on the clipboard owns the memory and freeing it would pull the text away.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"open", "empty", "allocate 3", "lock", "unlock", "set", "close"}));

  // Assigning a fresh log empties the calls and sets the failure flags in one step, while `open`
  // keeps referring to the same object.
  log = Log{{}, true, false};
  auto copied = copy_diagnostics_to_clipboard(1, "ok", open);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().message, "could not lock diagnostic clipboard data");
  // A lock that failed must not be unlocked, but the memory is still the program's own and is
  // freed before the clipboard closes.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"open", "empty", "allocate 3", "lock", "free 42", "close"}));

  log = Log{{}, false, true};
  copied = copy_diagnostics_to_clipboard(1, "ok", open);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().message, "Access is denied. (os error 5)");
  // A refused set leaves the memory with the caller, so here "free 42" follows "set".
  EXPECT_EQ(log.calls,
            (std::vector<std::string>{"open", "empty", "allocate 3", "lock", "unlock", "set", "free 42", "close"}));
}

} // namespace
} // namespace tessaline::settings_app
