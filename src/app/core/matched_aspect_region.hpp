#pragma once

#include <span>
#include <string>

#include "app/config/config.hpp"
#include "injector/display_entry.hpp"

namespace tessaline::core {

// An iPad region the coordinator matched to a display's aspect, to be kept in that display's profile.
struct MatchedAspectRegion {
  std::string display_key;
  std::string orientation;
  config::RectConfig display_region;
  config::RectConfig ipad_region;
};

// Stores the matched iPad region in the chosen display's profile, but only while the configuration
// still maps that display in the same orientation, absolutely, in mode match_aspect and with the
// same display region; anything else means the match is stale and nothing is stored. Profiles are
// refreshed for the display list first. Never fails.
void apply_matched_aspect_region(config::Config& config, std::span<const injector::DisplayEntry> displays,
                                 const MatchedAspectRegion& matched);

} // namespace tessaline::core
