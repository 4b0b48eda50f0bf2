#include "app/settings/display_edits.hpp"

#include <algorithm>

#include "app/config/display_key_text.hpp"
#include "app/config/region.hpp"

namespace tessaline::settings {
namespace {

using config::Config;
using config::DisplayMappingProfile;
using config::full_surface;
using config::MappingMode;

// store_display_profile's mirror: the top-level fields take a repaired copy of the profile.
void mirror_profile(Config& record, const DisplayMappingProfile& profile) {
  DisplayMappingProfile copy = profile;
  config::normalize_region("display", copy.display_region);
  config::normalize_region("iPad", copy.ipad_region);
  if (copy.mode == MappingMode::full) {
    copy.display_region = full_surface;
    copy.ipad_region = full_surface;
  }
  record.display_region = copy.display_region;
  record.ipad_region = copy.ipad_region;
  record.lock_aspect = copy.mode == MappingMode::match_aspect;
  record.mapping_mode = profile.mode;
}

std::optional<std::size_t> selected_for_edit(const Config& record, std::span<const DisplayEntry> displays) {
  if (record.target_display_id && !record.source_ownership_unverified) {
    auto by_source = std::find_if(displays.begin(), displays.end(), [&](const DisplayEntry& display) {
      return display.alias_key && *display.alias_key == *record.target_display_id;
    });
    if (by_source != displays.end())
      return static_cast<std::size_t>(by_source - displays.begin());
  }
  return config::chosen_display_index(record, displays);
}

} // namespace

std::optional<std::size_t> selected_display_index(const Config& record, std::span<const DisplayEntry> displays) {
  return config::chosen_display_index(record, displays);
}

MappingMode effective_area_mode(const Config& record) {
  if (record.mapping_mode)
    return *record.mapping_mode;
  if (record.lock_aspect)
    return MappingMode::match_aspect;
  // RectConfig compares its doubles by value, so a NaN coordinate counts as a difference.
  if (record.display_region != full_surface || record.ipad_region != full_surface)
    return MappingMode::custom;
  return MappingMode::full;
}

std::optional<std::string> selected_display_key(const Config& record, std::span<const DisplayEntry> displays,
                                                const DisplayEntry& display) {
  if (record.pencil_mapping != config::PencilMapping::Absolute)
    return std::nullopt;
  auto index = selected_for_edit(record, displays);
  if (!index || displays[*index] != display)
    return std::nullopt;
  return config::resolve_profile_key(record, display, displays);
}

std::optional<std::string> display_source_id(const DisplayEntry& display, std::string_view key) {
  if (display.key != key && config::is_source_key(display.key))
    return display.key;
  return std::nullopt;
}

bool same_key_in_both(const Config& a, const Config& b, const DisplayEntry& display,
                      std::span<const DisplayEntry> displays) {
  auto under_a = config::resolve_profile_key(a, display, displays);
  auto under_b = config::resolve_profile_key(b, display, displays);
  return under_a && under_b && *under_a == *under_b;
}

void store_display_profile(Config& record, const DisplayEntry& display, const std::string& key,
                           const DisplayMappingProfile& profile) {
  if (auto source = display_source_id(display, key))
    record.pending_source_profile_edits[key] = *source;
  else
    record.pending_source_profile_edits.erase(key);
  mirror_profile(record, profile);
  record.display_profiles[key] = profile;
}

bool select_target_display(Config& record, std::span<const DisplayEntry> displays, std::size_t index,
                           std::optional<config::SurfaceSize> surface) {
  if (index >= displays.size())
    return false;
  const DisplayEntry& chosen = displays[index];
  auto key = config::resolve_profile_key(record, chosen, displays);
  if (!key)
    return false;
  if (auto current = config::chosen_display_index(record, displays)) {
    const DisplayEntry& old = displays[*current];
    if (auto old_key = config::resolve_profile_key(record, old, displays);
        old_key && !record.display_profiles.contains(*old_key)) {
      record.display_profiles[*old_key] = config::profile_mapping_for_display(record, old, displays, surface);
    }
  }
  record.display_index = index;
  // Computed while the old target is still set: a display without a profile of its own gets the default one.
  auto profile = config::profile_mapping_for_display(record, chosen, displays, surface);
  record.target_display_id = *key;
  record.pending_source_preference = display_source_id(chosen, *key);
  if (auto stored = record.display_profiles.find(*key);
      stored != record.display_profiles.end() && stored->second == profile) {
    mirror_profile(record, profile);
  } else {
    store_display_profile(record, chosen, *key, profile);
  }
  return true;
}

bool set_area_mode(Config& record, std::span<const DisplayEntry> displays, const DisplayEntry& display,
                   MappingMode mode, std::optional<config::SurfaceSize> surface) {
  auto key = selected_display_key(record, displays, display);
  if (!key)
    return false;
  DisplayMappingProfile profile;
  switch (mode) {
  case MappingMode::full:
    profile = DisplayMappingProfile{false, MappingMode::full, full_surface, full_surface};
    break;
  case MappingMode::match_aspect:
    profile = config::profile_mapping_for_display(record, display, displays, surface);
    profile.lock_aspect = true;
    if (surface) {
      profile.ipad_region = config::matched_aspect_region(display.width, display.height, profile.display_region,
                                                          record.ipad_orientation, surface);
    }
    break;
  case MappingMode::custom:
    profile = config::profile_mapping_for_display(record, display, displays, surface);
    config::normalize_region("display", profile.display_region);
    config::normalize_region("iPad", profile.ipad_region);
    profile.lock_aspect = false;
    break;
  }
  profile.mode = mode;
  store_display_profile(record, display, *key, profile);
  return true;
}

bool set_absolute_orientation(Config& record, std::span<const DisplayEntry> displays, const DisplayEntry& display,
                              std::string_view orientation, std::optional<config::SurfaceSize> surface) {
  if (record.ipad_orientation == orientation)
    return false;
  auto key = selected_display_key(record, displays, display);
  if (!key)
    return false;
  record.ipad_orientation = std::string(orientation);
  auto profile = config::profile_mapping_for_display(record, display, displays, surface);
  if (profile.mode != MappingMode::match_aspect || !surface)
    profile.ipad_region = full_surface;
  store_display_profile(record, display, *key, profile);
  return true;
}

bool store_custom_regions(Config& record, std::span<const DisplayEntry> displays, const DisplayEntry& display,
                          config::RectConfig display_region, config::RectConfig ipad_region) {
  auto key = selected_display_key(record, displays, display);
  if (!key)
    return false;
  config::normalize_region("display", display_region);
  config::normalize_region("iPad", ipad_region);
  store_display_profile(record, display, *key,
                        DisplayMappingProfile{false, MappingMode::custom, display_region, ipad_region});
  return true;
}

} // namespace tessaline::settings
