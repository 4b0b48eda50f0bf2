#include "app/settings/config_edit_merge.hpp"

#include <algorithm>

#include "app/config/display_key_text.hpp"

namespace tessaline::settings {
namespace {

using config::Config;

// The alias the file holds for `key`, letter case ignored.
const std::string* alias_of(const Config& record, std::string_view key) {
  auto it = std::find_if(record.display_profile_aliases.begin(), record.display_profile_aliases.end(),
                         [&](const auto& entry) { return config::same_key(entry.first, key); });
  return it == record.display_profile_aliases.end() ? nullptr : &it->second;
}

bool is_ambiguous(const Config& record, std::string_view key) {
  return config::contains_key(record.ambiguous_display_sources, key);
}

template <typename T> void take_when_changed(T& fresh, const T& edited, const T& base) {
  // Floats compare by value: a NaN in the edit always counts as a change.
  if (edited != base)
    fresh = edited;
}

std::optional<std::string> resolve_when_present(const Config& fresh, const std::optional<std::string>& key,
                                                const Config& base) {
  if (!key)
    return std::nullopt;
  return resolve_edited_profile_key(fresh, *key, base);
}

void merge_global_regions(Config& fresh, const Config& edited, const Config& base) {
  // Once any display has a profile of its own, the top-level regions only mirror the target's profile, so merging
  // them would write one display's regions over another's.
  if (fresh.source_ownership_unverified || !fresh.display_profiles.empty() ||
      !fresh.ambiguous_display_sources.empty() || !edited.display_profiles.empty()) {
    return;
  }
  take_when_changed(fresh.lock_aspect, edited.lock_aspect, base.lock_aspect);
  take_when_changed(fresh.mapping_mode, edited.mapping_mode, base.mapping_mode);
  take_when_changed(fresh.ipad_region, edited.ipad_region, base.ipad_region);
  take_when_changed(fresh.display_region, edited.display_region, base.display_region);
}

// Returns false when the edited target no longer names the same display in the file; the file's target and
// index then stay.
bool merge_target(Config& fresh, const Config& edited, const Config& base) {
  const auto& edited_target = edited.target_display_id;
  if (edited_target) {
    if (edited.pending_source_preference &&
        !is_same_display_key(fresh, *edited.pending_source_preference, *edited_target)) {
      return false;
    }
    if (!resolve_edited_profile_key(fresh, *edited_target, base))
      return false;
  }
  auto edited_key = resolve_when_present(fresh, edited_target, base);
  auto base_key = resolve_when_present(fresh, base.target_display_id, base);
  if (edited_key && base_key && *edited_key == *base_key)
    return true;
  if (edited_key || base_key) {
    fresh.target_display_id = edited_key;
    fresh.pending_source_preference = edited.pending_source_preference;
  }
  return true;
}

const config::DisplayMappingProfile* base_profile_for(const Config& fresh, const Config& base, const std::string& key,
                                                      const std::string& resolved) {
  if (auto it = base.display_profiles.find(key); it != base.display_profiles.end())
    return &it->second;
  for (const auto& [base_key, profile] : base.display_profiles) {
    if (resolve_edited_profile_key(fresh, base_key, base) == resolved)
      return &profile;
  }
  return nullptr;
}

void merge_profiles(Config& fresh, const Config& edited, const Config& base) {
  for (const auto& [key, profile] : edited.display_profiles) {
    auto resolved = resolve_edited_profile_key(fresh, key, base);
    if (!resolved)
      continue;
    std::optional<std::string> source;
    if (auto it = edited.pending_source_profile_edits.find(key); it != edited.pending_source_profile_edits.end()) {
      if (!is_same_display_key(fresh, it->second, *resolved))
        continue;
      source = it->second;
    }
    // An untouched profile must not undo what the receiver stored for that display since.
    const auto* known = base_profile_for(fresh, base, key, *resolved);
    if (known && *known == profile && fresh.display_profiles.contains(*resolved))
      continue;
    fresh.display_profiles[*resolved] = profile;
    if (source)
      fresh.pending_source_profile_edits[*resolved] = *source;
  }
}

} // namespace

std::optional<std::string> resolve_edited_profile_key(const Config& fresh, std::string_view key, const Config& base) {
  if (fresh.source_ownership_unverified && config::is_source_key(key))
    return std::nullopt;
  const std::string* alias = alias_of(fresh, key);
  if (!alias) {
    if (is_ambiguous(fresh, key))
      return std::nullopt;
    return std::string(key);
  }
  // The receiver moved the key; only a profile the base held under exactly the old key follows it there.
  if (is_ambiguous(base, key) || alias_of(base, key) || !base.display_profiles.contains(std::string(key)))
    return std::nullopt;
  return *alias;
}

bool is_same_display_key(const Config& fresh, std::string_view source_id, std::string_view key) {
  if (fresh.source_ownership_unverified && config::is_source_key(source_id))
    return false;
  if (is_ambiguous(fresh, source_id))
    return false;
  const std::string* alias = alias_of(fresh, source_id);
  return alias && config::same_key(*alias, key);
}

Config merge_config_edit(Config fresh, const Config& edited, const Config& base, bool keep_preferred_device) {
  take_when_changed(fresh.pencil_mapping, edited.pencil_mapping, base.pencil_mapping);
  if (edited.finger_tap_enabled != base.finger_tap_enabled) {
    // The counter tells the receiver that taps were turned off, so only a change from on in the file counts.
    if (fresh.finger_tap_enabled && !edited.finger_tap_enabled)
      ++fresh.finger_tap_disable_revision;
    fresh.finger_tap_enabled = edited.finger_tap_enabled;
  }
  take_when_changed(fresh.finger_scroll_enabled, edited.finger_scroll_enabled, base.finger_scroll_enabled);
  take_when_changed(fresh.finger_natural_scrolling, edited.finger_natural_scrolling, base.finger_natural_scrolling);
  take_when_changed(fresh.gamma, edited.gamma, base.gamma);
  take_when_changed(fresh.squeeze_action, edited.squeeze_action, base.squeeze_action);
  take_when_changed(fresh.double_tap_action, edited.double_tap_action, base.double_tap_action);
  take_when_changed(fresh.draw_clutch_enabled, edited.draw_clutch_enabled, base.draw_clutch_enabled);
  take_when_changed(fresh.draw_clutch_key, edited.draw_clutch_key, base.draw_clutch_key);
  take_when_changed(fresh.pencil_relative_pointer_speed, edited.pencil_relative_pointer_speed,
                    base.pencil_relative_pointer_speed);
  take_when_changed(fresh.finger_relative_pointer_speed, edited.finger_relative_pointer_speed,
                    base.finger_relative_pointer_speed);
  take_when_changed(fresh.ipad_orientation, edited.ipad_orientation, base.ipad_orientation);
  merge_global_regions(fresh, edited, base);

  // A file without a target or profiles (the receiver never chose one) takes the target the settings window knew.
  if (!fresh.target_display_id && fresh.display_profiles.empty())
    fresh.target_display_id = resolve_when_present(fresh, base.target_display_id, base);
  if (merge_target(fresh, edited, base))
    take_when_changed(fresh.display_index, edited.display_index, base.display_index);

  merge_profiles(fresh, edited, base);
  take_when_changed(fresh.automatic_update_checks, edited.automatic_update_checks, base.automatic_update_checks);
  if (!keep_preferred_device)
    fresh.preferred_device_id = edited.preferred_device_id;
  fresh.initial_setup_presented = fresh.initial_setup_presented || edited.initial_setup_presented;
  fresh.pencil_test_completed = fresh.pencil_test_completed || edited.pencil_test_completed;
  return fresh;
}

} // namespace tessaline::settings
