/*
 * Follows refresh_display_profiles from the displays it is given to the caller's Config, the
 * shared pending observations and the config file. With a readable file, the new display is saved
 * and the pending text emptied; without one, the observations wait for the next save. A file that
 * cannot be parsed is left alone and the caller keeps the observations in memory. The fixture
 * supplies the path, the monitor keys and the pending length.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/config/config_members.hpp"
#include "app/config/config_path.hpp"
#include "app/config/config_store.hpp"
#include "app/config/config_text.hpp"
#include "app/config/display_key_text.hpp"
#include "app/config/normalize.hpp"
#include "app/config/observation_section.hpp"
#include "tests/app/config/config_session_fixture.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::config {
namespace {

using testing::read_bytes;
using testing::ScopedEnvironment;
using testing::write_bytes;

std::vector<injector::DisplayEntry> one_display() {
  injector::DisplayEntry entry;
  entry.key = monitor_key;
  entry.alias_key = monitor_source;
  entry.name = "DELL U2720Q (primary)";
  entry.width = 2560;
  entry.height = 1440;
  entry.path_confirmed = true;
  entry.primary = true;
  return {entry};
}

// Compares only what a refresh hands back to the caller. Settings such as gamma are left out,
// because the caller's own values for them are kept.
bool same_refreshed_fields(const Config& a, const Config& b) {
  return a.display_profiles == b.display_profiles && a.display_profile_aliases == b.display_profile_aliases &&
         a.ambiguous_display_sources == b.ambiguous_display_sources &&
         a.observed_display_sources == b.observed_display_sources && a.target_display_id == b.target_display_id &&
         a.display_index == b.display_index && a.lock_aspect == b.lock_aspect && a.mapping_mode == b.mapping_mode &&
         a.ipad_region == b.ipad_region && a.display_region == b.display_region;
}

class RefreshDisplayProfiles : public ConfigSessionTest {};

TEST_F(RefreshDisplayProfiles, WithoutAFileNothingIsSavedAndTheDisplaysStayPending) {
  Config mine = default_config();
  mine.gamma = 1.5F;
  auto displays = one_display();
  ASSERT_TRUE(refresh_display_profiles(mine, displays));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_NE(pending_length(), 0u);
  // The caller's unsaved gamma must survive, although the profiles around it are replaced.
  EXPECT_FLOAT_EQ(mine.gamma, 1.5F) << "only the refreshed fields are taken";
  EXPECT_FALSE(mine.display_profiles.empty()) << "the first display is seeded with a profile";

  // The next save brings what was recorded into the file.
  ASSERT_TRUE(save_preferred_device("ipad"));
  EXPECT_EQ(pending_length(), 0u);
  auto file = read_config_file(path);
  ASSERT_TRUE(file && *file);
  auto again = read_config_locked();
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(**again, **file);
}

TEST_F(RefreshDisplayProfiles, SavesOnlyWhenTheRefreshChangedTheFile) {
  Config stored = default_config();
  // Stored in normalised form, so that a change in the file comes from the new display and not
  // from repairs.
  normalize_config(stored);
  write_bytes(path, *write_config_text(stored));
  Config mine = default_config();
  auto displays = one_display();
  ASSERT_TRUE(refresh_display_profiles(mine, displays));
  auto first = read_bytes(path);
  EXPECT_NE(first, *write_config_text(stored)) << "the new display reached the file";
  EXPECT_EQ(pending_length(), 0u);
  auto file = read_config_file(path);
  ASSERT_TRUE(file && *file);
  EXPECT_TRUE(same_refreshed_fields(mine, **file));

  // Same displays again: recorded anew, found already in the file, emptied without a save.
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  // Read back instead of reusing the computed time, which the file system may have rounded. With
  // the time an hour in the past, even a rewrite of identical bytes would show.
  auto stamp = std::filesystem::last_write_time(path);
  ASSERT_TRUE(refresh_display_profiles(mine, displays));
  EXPECT_EQ(std::filesystem::last_write_time(path), stamp);
  EXPECT_EQ(read_bytes(path), first);
  EXPECT_EQ(pending_length(), 0u);
}

TEST_F(RefreshDisplayProfiles, AFailedRefreshMarksTheCallerAndKeepsTheObservationsInMemory) {
  // Valid TOML with the wrong type for gamma. The refresh must pass on the parser's own error and
  // must not overwrite the user's file.
  write_bytes(path, "gamma = \"loud\"\n");
  Config mine = default_config();
  auto displays = one_display();
  auto refreshed = refresh_display_profiles(mine, displays);
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error(), read_config_text("gamma = \"loud\"\n").error());
  EXPECT_TRUE(mine.source_ownership_unverified);
  // The key is the source in lower case and the value the monitor key as given.
  EXPECT_EQ(mine.observed_display_sources,
            (std::map<std::string, std::string>{{ascii_lower(monitor_source), monitor_key}}));
  EXPECT_EQ(read_bytes(path), "gamma = \"loud\"\n");
}

TEST_F(RefreshDisplayProfiles, WithoutAHomeFolderTheRefreshIsInMemory) {
  // Has to live until the end of the test, since it restores HOME when destroyed. Without it there
  // is no config path, yet the refresh still succeeds and seeds a profile.
  ScopedEnvironment no_home("HOME", std::nullopt);
  Config mine = default_config();
  auto displays = one_display();
  ASSERT_TRUE(refresh_display_profiles(mine, displays));
  EXPECT_FALSE(mine.display_profiles.empty());
  EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
} // namespace tessaline::config
