#pragma once

#include <string>
#include <vector>

#include "app/core/display_profile_steps.hpp"

namespace tessaline::core::testing {

// Records the coordinator's locked config.toml edits and answers each with a set result.
class ConfigFilesRecorder final : public ConfigFiles {
public:
  Result<void> save_matched_aspect_region(std::span<const injector::DisplayEntry> displays,
                                          const MatchedAspectRegion& matched) override {
    saved.push_back(matched);
    saved_with_displays = displays.size();
    return save_answer;
  }
  Result<void> refresh_display_profiles(config::Config& config,
                                        std::span<const injector::DisplayEntry> displays) override {
    ++refreshes;
    refreshed_with_displays = displays.size();
    config.display_index = refreshed_index;
    return refresh_answer;
  }
  Result<void> forget_tablets_in_config(std::span<const std::string> tablet_ids) override {
    forgotten.emplace_back(tablet_ids.begin(), tablet_ids.end());
    return forget_answer;
  }

  Result<void> save_answer;
  Result<void> refresh_answer;
  Result<void> forget_answer;
  std::uint64_t refreshed_index = 0;

  std::vector<MatchedAspectRegion> saved;
  std::size_t saved_with_displays = 0;
  int refreshes = 0;
  std::size_t refreshed_with_displays = 0;
  std::vector<std::vector<std::string>> forgotten;
};

} // namespace tessaline::core::testing
