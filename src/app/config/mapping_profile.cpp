#include "app/config/mapping_profile.hpp"

#include "app/config/region.hpp"

namespace tessaline::config {
namespace {

MappingMode inferred_mode(bool lock_aspect, const RectConfig& display_region, const RectConfig& ipad_region) {
  if (lock_aspect)
    return MappingMode::match_aspect;
  if (display_region == full_surface && ipad_region == full_surface)
    return MappingMode::full;
  return MappingMode::custom;
}

void finish_profile(DisplayMappingProfile& profile) {
  normalize_region("display", profile.display_region);
  normalize_region("iPad", profile.ipad_region);
  if (profile.mode == MappingMode::full) {
    profile.display_region = full_surface;
    profile.ipad_region = full_surface;
  }
  profile.lock_aspect = profile.mode == MappingMode::match_aspect;
}

} // namespace

DisplayMappingProfile effective_mapping(const Config& config) {
  DisplayMappingProfile profile;
  profile.mode =
      config.mapping_mode.value_or(inferred_mode(config.lock_aspect, config.display_region, config.ipad_region));
  profile.display_region = config.display_region;
  profile.ipad_region = config.ipad_region;
  finish_profile(profile);
  return profile;
}

DisplayMappingProfile profile_from_raw(const DisplayMappingProfileRaw& raw) {
  DisplayMappingProfile profile;
  profile.display_region = raw.display_region.value_or(full_surface);
  profile.ipad_region = raw.ipad_region.value_or(full_surface);
  normalize_region("display", profile.display_region);
  normalize_region("iPad", profile.ipad_region);
  if (raw.mode) {
    profile.mode = *raw.mode;
  } else if (raw.lock_aspect.has_value() && !*raw.lock_aspect) {
    profile.mode = inferred_mode(false, profile.display_region, profile.ipad_region);
  } else {
    profile.mode = MappingMode::match_aspect;
  }
  // The second pass is a no-op on regions the first pass repaired; it only applies mode full.
  finish_profile(profile);
  return profile;
}

} // namespace tessaline::config
