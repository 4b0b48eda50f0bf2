/*
 * Runs the configuration store against a real config.toml in a private home and judges it by
 * return values, log lines and the bytes left on disk. Loading gives a configuration, which is
 * handed to the watcher together with a WatchState that carries what earlier passes saw, so the
 * order of passes matters. Saving members change a field of what the file holds and write the
 * whole record back. Display observations travel through a separate section whose length word
 * tells whether some are pending. Where locking matters, a helper process holds the lock or saves
 * at the same time.
 */
#include "app/config/config_store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/config/config_lock.hpp"
#include "app/config/config_members.hpp"
#include "app/config/config_path.hpp"
#include "app/config/config_text.hpp"
#include "app/config/display_key_text.hpp"
#include "app/config/observation_merge.hpp"
#include "platform/child_process.hpp"
#include "platform/file_replace.hpp"
#include "tests/app/config/config_session_fixture.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::config {
namespace {

using namespace std::chrono_literals;

using testing::read_bytes;
using testing::ScopedEnvironment;
using testing::write_bytes;

// The helper program for the locking tests. With `hold` it prints `locked`, and prints `released`
// after a line arrives on its standard input; the two save commands print `done` when they finish.
const std::string probe = std::string(TESSALINE_BIN_DIR) + "/tessaline-config-probe";

// The configuration a caller sees after reading a saved `config`: normalised, as every read is.
std::string saved_text(Config config) {
  // A record without a mode would be written without a mapping_mode line, while a saved file has
  // one. Full is filled in without looking at the regions, so this fits records whose regions
  // cover the full surface, as the default ones do.
  Config written = config;
  if (!written.mapping_mode)
    written.mapping_mode = MappingMode::full;
  // The result is dereferenced unchecked, so the record must be writable: its text valid UTF-8 and
  // its unsigned numbers within the signed 64-bit range.
  return *write_config_text(written);
}

// Adds nothing to the fixture but a suite name. GoogleTest builds a new fixture object for each
// test, so no file or log line carries over.
class ConfigFiles : public ConfigSessionTest {};

// A file that was never there is a normal start, not a failure: the load logs at info level and
// leaves source_ownership_unverified alone.
TEST_F(ConfigFiles, MissingFileStartsOnDefaultsAndTheFirstWatchAfterCreationReturnsIt) {
  Config config = load_config();
  EXPECT_EQ(config, default_config());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"info [config] no config file found, using defaults"});
  // Looking for the folder rather than the file also catches a load that creates an empty folder.
  EXPECT_FALSE(std::filesystem::exists(path.parent_path())) << "loading never writes";

  // With file_seen still false, a missing file means "not created yet" and passes stay quiet; once
  // it is true, the same absence counts as a disappearance.
  WatchState state;
  EXPECT_FALSE(watch_config(config, state));
  EXPECT_FALSE(watch_config(config, state));

  write_bytes(path, "gamma = 1.5\n");
  auto changed = watch_config(config, state);
  ASSERT_TRUE(changed);
  EXPECT_FLOAT_EQ(changed->gamma, 1.5F);
  EXPECT_TRUE(state.file_seen);
  // The watcher compares the file with the configuration it is given, so the caller has to pass on
  // the one it was handed last.
  EXPECT_FALSE(watch_config(*changed, state));
}

TEST_F(ConfigFiles, ASyntaxErrorLoadsDefaultsUnverifiedAndTheRepairedFileIsPickedUp) {
  const std::string broken = "# mine\ngamma = = 1\n";
  write_bytes(path, broken);
  Config config = load_config();
  Config expected = default_config();
  // This mark lives in memory and has no key in the file. It sets a configuration that fell back
  // to defaults apart from one whose file was simply absent.
  expected.source_ownership_unverified = true;
  EXPECT_EQ(config, expected);
  // Taking the message from the parser itself ties this test to how the store reports an error,
  // not to the parser's wording.
  auto parse_error = read_config_text(broken).error().message;
  // The three escaped bytes are the UTF-8 form of an em dash.
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"warning [config] load failed: " + parse_error + " \xE2\x80\x94 using defaults"});
  EXPECT_EQ(read_bytes(path), broken);

  log.clear();
  WatchState state;
  EXPECT_FALSE(watch_config(config, state)) << "still broken: already unverified, so nothing and no warning";
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(read_bytes(path), broken);

  write_bytes(path, "gamma = 1.25\n");
  auto repaired = watch_config(config, state);
  ASSERT_TRUE(repaired);
  // A good read yields a record without the mark, so repairing the file is enough to leave the
  // unverified state.
  EXPECT_FALSE(repaired->source_ownership_unverified);
  EXPECT_FLOAT_EQ(repaired->gamma, 1.25F);
}

TEST_F(ConfigFiles, ALoadedFileIsLoggedWithItsPathAndTextThatIsNotUtf8IsAFailure) {
  write_bytes(path, "preferred_device_id = \"ipad\"\n");
  EXPECT_EQ(load_config().preferred_device_id, "ipad");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"info [config] loaded " + path.string()});

  // The byte 0xFF cannot occur in valid UTF-8, so the text is refused as a whole and no TOML
  // position is reported.
  write_bytes(path, "preferred_device_id = \"\xff\"\n");
  auto read = read_config_file(path);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "stream did not contain valid UTF-8");
}

TEST_F(ConfigFiles, AFileThatBreaksWhileRunningWarnsOnceAndKeepsTheConfigurationMarked) {
  write_bytes(path, "gamma = 1.5\n");
  Config config = load_config();
  WatchState state;
  // This pass returns nothing but still records the file in the state, which the next steps build
  // on.
  EXPECT_FALSE(watch_config(config, state)) << "the file holds what was loaded";
  ASSERT_TRUE(state.file_seen);
  log.clear();

  write_bytes(path, "gamma = [\n");
  auto marked = watch_config(config, state);
  ASSERT_TRUE(marked);
  // The last good values stay in use: gamma remains 1.5 and the mark is the sole difference.
  Config expected = config;
  expected.source_ownership_unverified = true;
  EXPECT_EQ(*marked, expected);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("warning [config] changed but could not be applied: TOML parse error"));

  // The marked configuration is passed back in, as a running program would do. Being marked
  // already, it brings neither a new result nor a second warning, though the file is still broken.
  EXPECT_FALSE(watch_config(*marked, state));
  EXPECT_FALSE(watch_config(*marked, state));
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(ConfigFiles, ADeletedFileWarnsOnceAndThenStaysQuiet) {
  write_bytes(path, "gamma = 1.5\n");
  Config config = load_config();
  WatchState state;
  EXPECT_FALSE(watch_config(config, state));
  // The disappearance is reported because an earlier pass saw the file; without that pass the
  // removal would look like a file not created yet.
  ASSERT_TRUE(state.file_seen);
  log.clear();

  std::filesystem::remove(path);
  auto marked = watch_config(config, state);
  ASSERT_TRUE(marked);
  EXPECT_TRUE(marked->source_ownership_unverified);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"warning [config] changed but could not be applied: config file disappeared"});
  EXPECT_FALSE(watch_config(*marked, state));
  EXPECT_FALSE(watch_config(*marked, state));
  EXPECT_EQ(log.lines().size(), 1u);
  // The state keeps remembering the file, so its absence is not mistaken for a fresh start.
  EXPECT_TRUE(state.file_seen);
}

TEST_F(ConfigFiles, RewritingTheSameContentIsNoChange) {
  // Saving rather than writing a short text by hand puts the file in its full written form, so the
  // second save below produces the same content.
  ASSERT_TRUE(save_preferred_device("ipad-1"));
  Config config = load_config();
  WatchState state;
  EXPECT_FALSE(watch_config(config, state)) << "what the watcher reads equals what it runs on";
  // Age the file so that the rewrite surely carries another last-write time.
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  // This pass notices the changed time, reads the file and stores the aged time, which the later
  // comparison needs.
  EXPECT_FALSE(watch_config(config, state));
  auto aged = state.last_write_time;
  ASSERT_TRUE(save_preferred_device("ipad-1"));
  EXPECT_FALSE(watch_config(config, state));
  // Without this check the missing result above could also mean that the pass never looked at the
  // file. The new time shows that it was read and found equal.
  EXPECT_NE(state.last_write_time, aged) << "the rewritten file was read";
}

TEST_F(ConfigFiles, WhileAnotherProcessHoldsTheLockTheWatcherWaitsForALaterPass) {
  write_bytes(path, "gamma = 1.5\n");
  Config config = load_config();
  WatchState state;
  auto holder = platform::ChildProcess::start({{probe, "hold"}, {}, true, true, false}).value();
  // Waiting for this line guarantees that the other process owns the lock before the watcher tries
  // to take it.
  ASSERT_EQ(holder.read_stdout_line(10s).value(), "locked");
  EXPECT_FALSE(watch_config(config, state));
  // A pass that cannot get the lock leaves the state untouched, so the file still counts as unseen
  // and a later pass picks it up.
  EXPECT_FALSE(state.file_seen);
  ASSERT_TRUE(holder.write_stdin("release\n"));
  ASSERT_EQ(holder.read_stdout_line(10s).value(), "released");
  ASSERT_TRUE(holder.wait(10s));
  auto seen = watch_config(config, state);
  EXPECT_FALSE(seen) << "same content as loaded";
  EXPECT_TRUE(state.file_seen);
}

// A save reads the file into a record and writes that record out. The flag survives because the
// record has a field for it; the comment and the unknown key have none.
TEST_F(ConfigFiles, SavingWritesTheWholeDocumentAndDropsCommentsAndUnknownKeys) {
  write_bytes(path, "# a note\nunknown_key = 3\npencil_test_completed = true\n");
  auto saved = save_preferred_device("ipad-7");
  ASSERT_TRUE(saved) << saved.error().message;
  Config expected = default_config();
  expected.pencil_test_completed = true;
  expected.preferred_device_id = "ipad-7";
  EXPECT_EQ(read_bytes(path), saved_text(expected));
}

TEST_F(ConfigFiles, AnUnreadableFileIsNeverSavedOver) {
  const std::string broken = "gamma = \n";
  write_bytes(path, broken);
  auto saved = save_pencil_mapping(PencilMapping::Relative);
  ASSERT_FALSE(saved);
  // The error of the failed read is handed on unchanged. Falling back to defaults here, as a load
  // does, would replace the user's broken but repairable text.
  EXPECT_EQ(saved.error(), read_config_text(broken).error());
  EXPECT_EQ(read_bytes(path), broken);
}

TEST_F(ConfigFiles, EachMemberChangesOnlyItsOwnField) {
  // Pairs a saving member with the one change it may make. The change is applied to a copy of what
  // was on disk, so any other altered field shows up as a difference.
  struct Case {
    std::string name;
    std::function<Result<Config>()> member;
    std::function<void(Config&)> expected_change;
  };
  const Case cases[] = {
      {"save_preferred_device", [] { return save_preferred_device("ipad-9"); },
       [](Config& c) { c.preferred_device_id = "ipad-9"; }},
      {"clear_preferred_device", [] { return clear_preferred_device(); },
       [](Config& c) { c.preferred_device_id = ""; }},
      {"mark_pencil_test_completed", [] { return mark_pencil_test_completed(); },
       [](Config& c) { c.pencil_test_completed = true; }},
      {"mark_initial_setup_presented", [] { return mark_initial_setup_presented(); },
       [](Config& c) { c.initial_setup_presented = true; }},
      {"save_pencil_mapping", [] { return save_pencil_mapping(PencilMapping::Relative); },
       [](Config& c) { c.pencil_mapping = PencilMapping::Relative; }},
      {"save_last_update_check", [] { return save_last_update_check(1'767'000'000); },
       [](Config& c) { c.last_update_check_unix_secs = 1'767'000'000; }},
  };
  for (const auto& c : cases) {
    // What the settings program wrote meanwhile must survive the member's save.
    Config other = default_config();
    other.gamma = 1.5F;
    // A non-empty id gives clear_preferred_device something to clear and makes
    // save_preferred_device replace a value instead of filling a blank.
    other.preferred_device_id = "ipad-1";
    other.finger_tap_disable_revision = -1;
    write_bytes(path, saved_text(other));
    auto saved = c.member();
    ASSERT_TRUE(saved) << c.name << ": " << saved.error().message;
    Config expected = other;
    c.expected_change(expected);
    // The file was written with mode full, so the record a member reads and returns has it, while
    // `other` itself has no mode.
    expected.mapping_mode = MappingMode::full;
    EXPECT_EQ(*saved, expected) << c.name;
    EXPECT_EQ(read_bytes(path), saved_text(expected)) << c.name;
  }
}

TEST_F(ConfigFiles, WithoutAHomeFolderMembersFailAndReadsFindNothing) {
  // Without HOME no path can be formed. Saves must report that, while reads treat it like a
  // missing file.
  ScopedEnvironment no_home("HOME", std::nullopt);
  const std::function<Result<Config>()> members[] = {
      [] { return save_preferred_device("ipad"); },
      [] { return clear_preferred_device(); },
      [] { return mark_pencil_test_completed(); },
      [] { return mark_initial_setup_presented(); },
      [] { return save_pencil_mapping(PencilMapping::Relative); },
      [] { return save_last_update_check(1); },
  };
  for (const auto& member : members) {
    auto saved = member();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "could not resolve home directory");
  }
  auto read = read_config_locked();
  // There are two levels here: the read succeeded, and the optional inside it is empty because
  // there is no file.
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
  EXPECT_EQ(load_config(), default_config());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"info [config] no config file found, using defaults"});
  WatchState state;
  EXPECT_FALSE(watch_config(default_config(), state));
  EXPECT_FALSE(finger_tap_still_enabled(default_config()));
  const std::string removed[] = {"x"};
  // This call fails as well, although its list of displays is empty and the id `x` is not the
  // stored preference.
  auto cleared = clear_removed_preferred_device({}, removed);
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().message, "could not resolve home directory");
}

TEST_F(ConfigFiles, ClearRemovedPreferredDeviceMatchesExactly) {
  Config stored = default_config();
  stored.preferred_device_id = "iPad-A";
  write_bytes(path, saved_text(stored));
  // `ipad-a` differs from the stored `iPad-A` in letter case alone. Finding no match is still a
  // success, and the file keeps its bytes.
  const std::string other_case[] = {"ipad-a", "iPad-B"};
  ASSERT_TRUE(clear_removed_preferred_device({}, other_case));
  EXPECT_EQ(read_bytes(path), saved_text(stored));
  // The match stands second, so a check of the first removed id alone would miss it.
  const std::string exact[] = {"iPad-B", "iPad-A"};
  ASSERT_TRUE(clear_removed_preferred_device({}, exact));
  stored.preferred_device_id.clear();
  EXPECT_EQ(read_bytes(path), saved_text(stored));
}

// The answer is yes when the given configuration has taps on and a readable file has them on at
// the same revision. A missing or unreadable file means no.
TEST_F(ConfigFiles, FingerTapsStayEnabledOnlyWhileTheFileAgrees) {
  Config mine = default_config();
  mine.finger_tap_enabled = true;
  mine.finger_tap_disable_revision = 4;
  EXPECT_FALSE(finger_tap_still_enabled(mine)) << "no file";
  struct Case {
    std::string file;
    bool expected;
  };
  // With revision 4 in memory, the second row fails on 5 against 4 although its flag is on, the
  // third on the flag alone, and the last does not parse.
  const Case cases[] = {
      {"finger_tap_enabled = true\nfinger_tap_disable_revision = 4\n", true},
      {"finger_tap_enabled = true\nfinger_tap_disable_revision = 5\n", false},
      {"finger_tap_enabled = false\nfinger_tap_disable_revision = 4\n", false},
      {"finger_tap_enabled = tru\n", false},
  };
  for (const auto& c : cases) {
    write_bytes(path, c.file);
    EXPECT_EQ(finger_tap_still_enabled(mine), c.expected) << c.file;
  }
  // The file from the first row agrees on the revision and has taps on, so the caller's own flag
  // decides here.
  mine.finger_tap_enabled = false;
  write_bytes(path, cases[0].file);
  EXPECT_FALSE(finger_tap_still_enabled(mine));
}

// Builds a display whose key and source name vary while the rest is fixed. A display without a
// source gives no observation, since there is no name to map from.
injector::DisplayEntry display(std::string key, std::optional<std::string> source) {
  injector::DisplayEntry entry;
  entry.key = std::move(key);
  entry.alias_key = std::move(source);
  entry.name = "Display";
  entry.width = 1920;
  entry.height = 1080;
  entry.path_confirmed = true;
  return entry;
}

TEST_F(ConfigFiles, ObservationsAreMergedIntoReadsAndClearedOnlyBySaves) {
  write_bytes(path, saved_text(default_config()));
  const injector::DisplayEntry displays[] = {display(monitor_key, monitor_source)};
  // This id does not match the empty default preference, so the call records the displays without
  // saving, and they stay pending.
  const std::string nothing_removed[] = {"gone"};
  ASSERT_TRUE(clear_removed_preferred_device(displays, nothing_removed));
  EXPECT_NE(pending_length(), 0u) << "recorded, and nothing was saved";

  auto read = read_config_locked();
  ASSERT_TRUE(read && *read);
  // The source name is lowered to ASCII lower case to serve as the map key; the display key is
  // stored as it came.
  EXPECT_EQ((*read)->observed_display_sources,
            (std::map<std::string, std::string>{{ascii_lower(monitor_source), monitor_key}}));
  EXPECT_NE(pending_length(), 0u) << "a read leaves them pending";

  WatchState state;
  Config current = load_config();
  EXPECT_EQ(current.observed_display_sources, (*read)->observed_display_sources);
  watch_config(current, state);
  EXPECT_NE(pending_length(), 0u) << "the watcher never empties the section";

  // A save that fails leaves them pending; the next one writes them into the file and empties the section.
  platform::set_move_fault([](const std::filesystem::path&, const std::filesystem::path&) {
    // The fault strikes when the new file is moved into place, so the save fails late and must not
    // have emptied the section by then.
    return std::optional<platform::FileFailure>(platform::FileFailure{"disk full", platform::FileFailureKind::other});
  });
  auto failed = save_pencil_mapping(PencilMapping::Relative);
  // The fault is removed before the assertions, because a failing ASSERT leaves the test at once
  // and the fault would then reach later tests.
  platform::set_move_fault(nullptr);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "disk full");
  EXPECT_NE(pending_length(), 0u);

  auto saved = save_pencil_mapping(PencilMapping::Relative);
  ASSERT_TRUE(saved);
  EXPECT_EQ(pending_length(), 0u);
  // The section is empty by now, so these sources can come from nowhere but the file.
  auto file = read_config_file(path);
  ASSERT_TRUE(file && *file);
  EXPECT_EQ((*file)->observed_display_sources, (*read)->observed_display_sources);
  EXPECT_EQ((*file)->pencil_mapping, PencilMapping::Relative);
}

TEST_F(ConfigFiles, PendingObservationsMakeTheWatcherReadAgain) {
  write_bytes(path, saved_text(default_config()));
  Config current = load_config();
  WatchState state;
  EXPECT_FALSE(watch_config(current, state));
  // The second display has no source, which is why one entry is expected below and not two.
  const injector::DisplayEntry displays[] = {display(monitor_key, monitor_source), display("gdi-monitor:x", {})};
  const std::string nothing_removed[] = {"gone"};
  ASSERT_TRUE(clear_removed_preferred_device(displays, nothing_removed));
  // The file has not been touched since the last pass, so its write time alone would give no
  // reason to read. The pending section does.
  auto changed = watch_config(current, state);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->observed_display_sources.size(), 1u);
}

TEST_F(ConfigFiles, ADeadWritersMarkerIsClearedAndTheOperationGoesOn) {
  write_bytes(path, saved_text(default_config()));
  {
    // The inner block closes the section before the save opens it. The marker left in the length
    // word stands for a writer that stopped halfway.
    auto section = open_observation_section(path);
    ASSERT_TRUE(section);
    section->set_length_word(observation_writing_marker);
  }
  auto saved = save_preferred_device("ipad-2");
  ASSERT_TRUE(saved) << saved.error().message;
  // Zero means that the marker was cleared, so the next operation does not warn about it again.
  EXPECT_EQ(pending_length(), 0u);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning [config] discarding unreadable display observations: "
                                                  "display observation buffer is incomplete"});
}

TEST_F(ConfigFiles, AnotherProcessHoldingTheLockMakesASaveWait) {
  auto holder = platform::ChildProcess::start({{probe, "hold"}, {}, true, true, false}).value();
  ASSERT_EQ(holder.read_stdout_line(10s).value(), "locked");
  std::atomic<bool> release_sent = false;
  std::atomic<bool> saved_before_release = false;
  std::thread saver([&] {
    auto saved = save_preferred_device("ipad-3");
    EXPECT_TRUE(saved);
    // Records whether the save came back while the release had not yet been sent, which the lock
    // must rule out.
    saved_before_release = !release_sent.load();
  });
  // The flag is set before the message goes out. In the other order the helper could release and
  // the saver finish before the flag was set, and a correct wait would look like a failure.
  release_sent = true;
  ASSERT_TRUE(holder.write_stdin("release\n"));
  EXPECT_EQ(holder.read_stdout_line(10s).value(), "released");
  saver.join();
  EXPECT_FALSE(saved_before_release.load());
  auto file = read_config_file(path);
  ASSERT_TRUE(file && *file);
  EXPECT_EQ((*file)->preferred_device_id, "ipad-3");
}

// The two processes edit different fields of one file. If a save did not hold the lock from its
// read to its write, one process could put back an old value of the other's field.
TEST_F(ConfigFiles, TwoProcessesEditingDifferentFieldsBothKeepTheirEdits) {
  write_bytes(path, saved_text(default_config()));
  auto devices = platform::ChildProcess::start({{probe, "save-devices", "100"}, {}, true, true, false}).value();
  auto checks = platform::ChildProcess::start({{probe, "save-checks", "100"}, {}, true, true, false}).value();
  EXPECT_EQ(devices.read_stdout_line(10s).value(), "done");
  EXPECT_EQ(checks.read_stdout_line(10s).value(), "done");
  EXPECT_EQ(devices.wait(10s).value(), 0);
  EXPECT_EQ(checks.wait(10s).value(), 0);
  auto file = read_config_file(path);
  ASSERT_TRUE(file && *file) << (file ? "no file" : file.error().message);
  // Both final values are the last of their own series, so neither process undid the other's work.
  EXPECT_EQ((*file)->preferred_device_id, "ipad-100");
  EXPECT_EQ((*file)->last_update_check_unix_secs, 100u);
}

} // namespace
} // namespace tessaline::config
