/*
 * Exercises saving a settings edit into a configuration file that another process may be changing,
 * and confirming that a display key still means the same in that file. A test writes a file with
 * write_config, hands save_settings_edit an edited copy together with the base it was made from,
 * and reads the file again to see which fields moved. The tests with a second process start a
 * probe child that takes the lock and talks over stdin and stdout, so its "locked" line has to be
 * read before the edit begins. Tests that install a move fault take it out again before they
 * assert on the save.
 */
#include "app/settings/config_edits.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>
#include <thread>

#include "app/config/config_lock.hpp"
#include "app/config/display_key_text.hpp"
#include "app/settings/config_edit_merge.hpp"
#include "platform/file_replace.hpp"
#include "tests/app/settings/settings_files_fixture.hpp"

namespace tessaline::settings {
namespace {

using namespace std::chrono_literals;
using config::Config;

class ConfigEdits : public SettingsFilesTest {
protected:
  // One display known by both its key and its source, so a save can tie the two together. Tests
  // that need a display known by its source alone build their own with nullopt.
  const injector::DisplayEntry displays[1] = {monitor(monitor_key, monitor_source)};
  Config base = config::default_config();

  // The copy differs from base in gamma alone, so a merge has a single change to carry. A test
  // that alters base must do so before calling this.
  Config with_gamma(float gamma) {
    Config edited = base;
    edited.gamma = gamma;
    return edited;
  }
};

TEST_F(ConfigEdits, WaitsWhileAnotherProgramHoldsTheLockAndMergesIntoWhatItWroteMeanwhile) {
  write_config(base);
  auto holder = platform::ChildProcess::start({{probe, "hold"}, {}, true, true, false}).value();
  ASSERT_EQ(holder.read_stdout_line(10s).value(), "locked");
  const std::string before = testing::read_bytes(path);

  // The flag is read while the editor thread may still be running, so it is atomic. The plain
  // saved result is read after join, which orders the thread's write before the read.
  std::atomic<bool> done = false;
  Result<Config> saved = fail("not run");
  std::thread editor([&] {
    saved = save_settings_edit(with_gamma(1.5F), base, displays);
    done = true;
  });
  // Gives the editor time to reach the lock. A slow thread start cannot make the check below fail;
  // it would only make it prove less.
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(done.load());
  EXPECT_EQ(testing::read_bytes(path), before) << "nothing is written while the other program holds the lock";

  // What the holder writes before letting go is what the edit must start from.
  Config receiver = base;
  receiver.preferred_device_id = "ipad-r";
  // The test writes in the holder's place while the lock is still held. An edit that had read the
  // file before waiting would miss this device id.
  write_config(receiver);
  ASSERT_TRUE(holder.write_stdin("release\n"));
  EXPECT_EQ(holder.read_stdout_line(10s).value(), "released");
  editor.join();
  ASSERT_TRUE(saved) << saved.error().message;
  Config file = file_config();
  // Three records meet here. Gamma went from 1.0 in the base to 1.5 in the edit, so the edit wins;
  // the device id is the same in base and edit, so the file's "ipad-r" stays.
  EXPECT_EQ(file.gamma, 1.5F);
  EXPECT_EQ(file.preferred_device_id, "ipad-r");
  EXPECT_EQ(saved->preferred_device_id, "ipad-r");
}

TEST_F(ConfigEdits, ALockAbandonedByAKilledHolderIsTakenOverAndTheEditSaved) {
  write_config(base);
  auto holder = platform::ChildProcess::start({{probe, "hold"}, {}, true, true, false}).value();
  ASSERT_EQ(holder.read_stdout_line(10s).value(), "locked");
  holder.kill();
  // A child ended by a signal reports 128 plus the signal number, here 128 + 9 = 137. Waiting for
  // it also makes sure the holder is gone before the edit asks for the lock.
  EXPECT_EQ(holder.wait(10s).value(), 128 + SIGKILL);
  auto saved = save_settings_edit(with_gamma(0.75F), base, displays);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(file_config().gamma, 0.75F);
}

TEST_F(ConfigEdits, WithoutAFileTheEditGoesIntoTheDefaultsWithTheBasesDisplayBookkeeping) {
  base.gamma = 0.7F;
  base.squeeze_action = "Undo";
  // As the receiver keeps them: a source key beside the adapter key of the same target.
  base.display_profile_aliases = {{monitor_source, monitor_key}};
  // Observed and ambiguous sources are stored in ASCII lower case, while the alias above keeps its
  // source as spelled.
  base.observed_display_sources = {{config::ascii_lower(other_source), other_key}};
  base.ambiguous_display_sources = {config::ascii_lower(third_source)};
  Config edited = base;
  edited.finger_scroll_enabled = true;
  // The display list is empty, so the bookkeeping found in the file afterwards has to come from
  // base and not from a display seen during the save.
  auto saved = save_settings_edit(edited, base, {});
  ASSERT_TRUE(saved) << saved.error().message;
  Config file = file_config();
  EXPECT_TRUE(file.finger_scroll_enabled);
  EXPECT_EQ(file.gamma, 1.0F) << "a field the edit left alone is the default's, not the base's";
  EXPECT_EQ(file.squeeze_action, "RightClick");
  EXPECT_EQ(file.display_profile_aliases, base.display_profile_aliases);
  EXPECT_EQ(file.observed_display_sources, base.observed_display_sources);
  EXPECT_EQ(file.ambiguous_display_sources, base.ambiguous_display_sources);
}

TEST_F(ConfigEdits, AFileThatDoesNotParseFailsTheEditAndStaysByteForByte) {
  // The array is never closed, so the loader gives up. The note would be lost if the file were
  // replaced by a freshly written configuration.
  testing::write_bytes(path, "gamma = [\n# the user's own note\n");
  const std::string digest_before = digest();
  // The digest shows changed content; the write time also shows a rewrite that happened to produce
  // the same bytes.
  const auto time_before = write_time();
  auto loader = config::read_config_file(path);
  ASSERT_FALSE(loader);
  auto saved = save_settings_edit(with_gamma(1.5F), base, displays);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, loader.error().message);
  EXPECT_EQ(digest(), digest_before);
  EXPECT_EQ(write_time(), time_before);
}

TEST_F(ConfigEdits, AFailedSaveReturnsItsErrorAndLeavesTheFile) {
  write_config(base);
  const std::string before = testing::read_bytes(path);
  // The fault answers in place of the move that would put the new file at its path, so the save
  // fails at its last step with the old file still there.
  platform::set_move_fault([](const std::filesystem::path&, const std::filesystem::path&) {
    return std::optional<platform::FileFailure>(platform::FileFailure{"disk full", platform::FileFailureKind::other});
  });
  auto saved = save_settings_edit(with_gamma(1.5F), base, displays);
  // Cleared before the assertions, because a failing ASSERT returns from the test at once and
  // would leave the fault installed for tests run later in this process.
  platform::set_move_fault(nullptr);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "disk full");
  EXPECT_EQ(testing::read_bytes(path), before);
}

// A configuration lock whose release fails, as a ReleaseMutex failure would.
struct LockFailingRelease {
  // Callable on an expiring lock alone, so releasing it means giving it up.
  Result<void> release() && { return fail("the mutex could not be released"); }
};

TEST_F(ConfigEdits, AReleaseFailureAfterASaveIsReportedAlthoughTheFileWasWritten) {
  write_config(base);
  // The lock is handed over ready-made and run_under_lock calls the locked half of the save with
  // the remaining arguments. The release comes after that call, which is why the result is an
  // error although gamma 1.5 is already in the file.
  auto saved = config::run_under_lock(Result<LockFailingRelease>(LockFailingRelease{}), save_settings_edit_locked, path,
                                      with_gamma(1.5F), base, std::span<const injector::DisplayEntry>(displays), true);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "the mutex could not be released");
  EXPECT_EQ(file_config().gamma, 1.5F);
}

TEST_F(ConfigEdits, TheDisplayListLandsInTheSectionTheReceiverReadsAndASaveEmptiesIt) {
  write_config(base);
  // A failed save leaves what was recorded pending, where the receiver's own loader finds it.
  platform::set_move_fault([](const std::filesystem::path&, const std::filesystem::path&) {
    return std::optional<platform::FileFailure>(platform::FileFailure{"disk full", platform::FileFailureKind::other});
  });
  EXPECT_FALSE(save_settings_edit(with_gamma(1.5F), base, displays));
  platform::set_move_fault(nullptr);
  EXPECT_NE(pending_length(), 0u);
  // The move failed, so the file is still the one written from base. The pair that load_config
  // returns is the recorded one, with the source in lower case and the key unchanged.
  const std::map<std::string, std::string> observed{{config::ascii_lower(monitor_source), monitor_key}};
  EXPECT_EQ(config::load_config().observed_display_sources, observed);

  auto saved = save_settings_edit(with_gamma(1.5F), base, displays);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(pending_length(), 0u);
  // Saved as the receiver's profile refresh leaves it: the display got its first profile and its source an alias.
  EXPECT_EQ(file_config().display_profile_aliases, (std::map<std::string, std::string>{{monitor_source, monitor_key}}));
}

TEST_F(ConfigEdits, TheReturnedRecordCarriesNoRuntimeSourceFields) {
  Config file = base;
  file.display_profile_aliases = {{monitor_source, monitor_key}};
  file.display_profiles[monitor_key] = {false, config::MappingMode::custom, {0, 0, 0.5, 1}, {0, 0, 1, 1}};
  file.target_display_id = monitor_key;
  write_config(file);
  // Read back rather than kept as built, so base is what the loader makes of the file and the
  // changes below are the whole edit.
  base = file_config();
  Config edited = base;
  edited.display_profiles[monitor_key].display_region = {0.5, 0, 0.5, 1};
  edited.pending_source_profile_edits[monitor_key] = monitor_source;
  edited.pending_source_preference = monitor_source;
  // The merge itself carries them, so the save is what drops them.
  auto merged = merge_config_edit(base, edited, base, true);
  // Without this check the empty fields at the end would prove nothing, since the merge might have
  // dropped them before the save had a chance to.
  ASSERT_EQ(merged.pending_source_profile_edits.size(), 1u);

  auto saved = save_settings_edit(edited, base, {});
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->display_profiles.at(monitor_key).display_region, (config::RectConfig{0.5, 0, 0.5, 1}));
  EXPECT_TRUE(saved->pending_source_profile_edits.empty());
  EXPECT_FALSE(saved->pending_source_preference);
}

TEST_F(ConfigEdits, WithoutAHomeFolderNothingIsLockedOrWritten) {
  testing::ScopedEnvironment home("HOME", std::nullopt);
  auto saved = save_settings_edit(with_gamma(1.5F), base, displays);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "could not resolve home directory");
  const injector::DisplayEntry source_display = monitor(monitor_source, std::nullopt);
  auto confirmed = confirm_display_key(base, source_display, std::span(&source_display, 1));
  // The call succeeds and its value is false: a missing home folder means "not confirmed" here,
  // whereas the save above reports it as an error.
  ASSERT_TRUE(confirmed);
  EXPECT_FALSE(*confirmed);
}

TEST_F(ConfigEdits, APlainIdentifierIsConfirmedWithoutTheLock) {
  auto holder = platform::ChildProcess::start({{probe, "hold"}, {}, true, true, false}).value();
  ASSERT_EQ(holder.read_stdout_line(10s).value(), "locked");
  // Run on its own thread so that a call which wrongly waits for the lock shows up as a timeout
  // instead of hanging the test.
  auto confirmed = std::async(std::launch::async, [&] { return confirm_display_key(base, displays[0], displays); });
  const bool answered = confirmed.wait_for(5s) == std::future_status::ready;
  // The holder lets go before the answer is asserted. The future of std::async joins its thread
  // when destroyed, so returning early with the lock still held could block forever.
  ASSERT_TRUE(holder.write_stdin("release\n"));
  ASSERT_TRUE(answered) << "a plain identifier waited for the lock";
  auto result = confirmed.get();
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
}

TEST_F(ConfigEdits, ASourceQualifiedIdentifierMustKeepItsKeyInTheFile) {
  const injector::DisplayEntry source_display = monitor(monitor_source, std::nullopt);
  const std::span<const injector::DisplayEntry> list(&source_display, 1);
  struct Case {
    const char* name;
    // Applied to a copy of base that becomes the file, while base itself stays the view the key
    // was taken from.
    std::function<void(Config&)> file;
    bool expected;
  };
  const Case cases[] = {
      {"same key under view and file", [](Config&) {}, true},
      {"ambiguous in the file", [](Config& f) { f.ambiguous_display_sources = {config::ascii_lower(monitor_source)}; },
       false},
      {"aliased to another key in the file",
       [](Config& f) {
         // In base the display still goes by its source, while in the file that source leads to
         // monitor_key. The two disagree, so the key is not confirmed.
         f.display_profile_aliases = {{monitor_source, monitor_key}};
         f.display_profiles[monitor_key] = {false, config::MappingMode::full, {}, {}};
       },
       false},
  };
  for (const auto& c : cases) {
    Config file = base;
    c.file(file);
    write_config(file);
    auto confirmed = confirm_display_key(base, source_display, list);
    ASSERT_TRUE(confirmed) << c.name << ": " << confirmed.error().message;
    EXPECT_EQ(*confirmed, c.expected) << c.name;
  }
  std::filesystem::remove(path);
  EXPECT_EQ(confirm_display_key(base, source_display, list), Result<bool>(true)) << "a missing file is the defaults";

  testing::write_bytes(path, "gamma = [\n");
  auto broken = confirm_display_key(base, source_display, list);
  ASSERT_FALSE(broken) << "the caller counts the loader's error as not confirmed";
  EXPECT_EQ(broken.error().message, config::read_config_file(path).error().message);
}

} // namespace
} // namespace tessaline::settings
