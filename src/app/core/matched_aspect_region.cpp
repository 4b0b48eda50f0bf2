#include "app/core/matched_aspect_region.hpp"

#include "app/config/display_profiles.hpp"

namespace tessaline::core {

void apply_matched_aspect_region(config::Config& config, std::span<const injector::DisplayEntry> displays,
                                 const MatchedAspectRegion& matched) {
  if (config.pencil_mapping != config::PencilMapping::Absolute || config.ipad_orientation != matched.orientation)
    return;
  config::refresh_profiles(config, displays);
  auto index = config::chosen_display_index(config, displays);
  if (!index)
    return;
  auto key = config::resolve_profile_key(config, displays[*index], displays);
  if (!key || *key != matched.display_key)
    return;
  auto profile = config.display_profiles.find(*key);
  if (profile == config.display_profiles.end() || profile->second.mode != config::MappingMode::match_aspect ||
      profile->second.display_region != matched.display_region) {
    return;
  }
  profile->second.ipad_region = matched.ipad_region;
}

} // namespace tessaline::core
