#include "app/core/save_matched_aspect_region.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/config/config_path.hpp"
#include "app/config/config_store.hpp"
#include "app/config/config_text.hpp"
#include "app/config/normalize.hpp"
#include "app/config/observation_section.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::core {
namespace {

using config::Config;
using config::MappingMode;
using config::RectConfig;

constexpr std::string_view key = "mon#target:1#adapter:a";
constexpr RectConfig matched_ipad{0, 0.0717, 1, 0.8566};

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<injector::DisplayEntry> displays() {
  injector::DisplayEntry entry;
  entry.key = std::string(key);
  entry.width = 2560;
  entry.height = 1440;
  entry.path_confirmed = true;
  entry.primary = true;
  return {entry};
}

Config mapped_config() {
  Config c = config::default_config();
  c.target_display_id = std::string(key);
  c.display_profiles[std::string(key)] = {true, MappingMode::match_aspect, config::full_surface, config::full_surface};
  config::normalize_config(c);
  return c;
}

class SaveMatchedAspectRegion : public ::testing::Test {
protected:
  void write(const Config& c) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << *config::write_config_text(c);
  }
  std::uint32_t pending_length() {
    auto section = config::open_observation_section(path);
    return section ? section->length_word() : 0xDEAD;
  }
  testing::PrivateSession session;
  testing::LogCapture log;
  std::filesystem::path path = session.home() / ".tessaline" / "config.toml";
};

TEST_F(SaveMatchedAspectRegion, ACurrentMatchIsStoredInTheDisplaysProfile) {
  write(mapped_config());
  auto list = displays();
  ASSERT_TRUE(save_matched_aspect_region(list, {std::string(key), "Landscape", config::full_surface, matched_ipad}));
  auto file = config::read_config_file(path);
  ASSERT_TRUE(file && *file);
  EXPECT_EQ((*file)->display_profiles.at(std::string(key)).ipad_region, matched_ipad);
}

TEST_F(SaveMatchedAspectRegion, AStaleMatchSavesNothing) {
  write(mapped_config());
  auto before = read_bytes(path);
  auto list = displays();
  ASSERT_TRUE(save_matched_aspect_region(list, {std::string(key), "Portrait", config::full_surface, matched_ipad}));
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_EQ(pending_length(), 0u);
}

TEST_F(SaveMatchedAspectRegion, WithoutAFileOrAHomeNothingIsWritten) {
  auto list = displays();
  ASSERT_TRUE(save_matched_aspect_region(list, {std::string(key), "Landscape", config::full_surface, matched_ipad}));
  EXPECT_FALSE(std::filesystem::exists(path));
  testing::ScopedEnvironment no_home("HOME", std::nullopt);
  auto failed = save_matched_aspect_region(list, {std::string(key), "Landscape", config::full_surface, matched_ipad});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "could not resolve home directory");
}

} // namespace
} // namespace tessaline::core
