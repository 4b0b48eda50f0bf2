#include "app/config/normalize.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "app/config/config_log.hpp"
#include "app/config/display_key_text.hpp"
#include "app/config/display_profiles.hpp"
#include "app/config/mapping_profile.hpp"

namespace tessaline::config {
namespace {

constexpr std::array<std::string_view, 6> draw_clutch_keys{"LeftAlt",    "RightAlt",    "LeftShift",
                                                           "RightShift", "LeftControl", "RightControl"};

template <typename Float> void clamp_finite(Float& value, Float low, Float high, std::string_view warning) {
  if (std::isfinite(value)) {
    value = std::clamp(value, low, high);
  } else {
    log_config_warning(warning);
    value = 1;
  }
}

void repair_action(std::string& action, std::string_view kind, std::string_view fallback) {
  if (parse_pencil_action(action))
    return;
  log_config_warning("[config] unknown " + std::string(kind) + " action '" + action + "' — falling back to " +
                     std::string(fallback));
  action = fallback;
}

void force_full(RectConfig& display_region, RectConfig& ipad_region) {
  display_region = full_surface;
  ipad_region = full_surface;
}

void reconcile_mode(Config& c) {
  if (!c.mapping_mode) {
    if (c.lock_aspect) {
      c.mapping_mode = MappingMode::match_aspect;
    } else if (c.ipad_region == full_surface && c.display_region == full_surface) {
      c.mapping_mode = MappingMode::full;
    } else {
      c.mapping_mode = MappingMode::custom;
    }
  }
  c.lock_aspect = *c.mapping_mode == MappingMode::match_aspect;
  if (*c.mapping_mode == MappingMode::full)
    force_full(c.display_region, c.ipad_region);
}

// A source key paired with the adapter key of the same display target.
bool is_source_adapter_pair(std::string_view key, std::string_view value) {
  auto key_prefix = target_prefix(key);
  if (!key_prefix || !key.substr(key_prefix->size()).starts_with("#source:"))
    return false;
  auto value_prefix = target_prefix(value);
  return value_prefix && value_prefix->size() == key_prefix->size() && same_key(*key_prefix, *value_prefix) &&
         value.substr(value_prefix->size()).starts_with("#adapter:");
}

void normalize_profiles(Config& c) {
  std::erase_if(c.display_profiles, [](const auto& entry) { return is_blank(entry.first); });
  for (auto& [key, profile] : c.display_profiles) {
    normalize_region("display", profile.display_region);
    normalize_region("iPad", profile.ipad_region);
    if (profile.mode == MappingMode::full)
      force_full(profile.display_region, profile.ipad_region);
    profile.lock_aspect = profile.mode == MappingMode::match_aspect;
  }
  auto not_a_pair = [](const auto& entry) { return !is_source_adapter_pair(entry.first, entry.second); };
  std::erase_if(c.display_profile_aliases, not_a_pair);
  std::erase_if(c.observed_display_sources, not_a_pair);
}

void mirror_target_profile(Config& c) {
  if (!c.target_display_id)
    return;
  auto it = c.display_profiles.find(*c.target_display_id);
  if (it == c.display_profiles.end())
    return;
  const DisplayMappingProfile& profile = it->second;
  c.display_region = profile.display_region;
  c.ipad_region = profile.ipad_region;
  normalize_region("display", c.display_region);
  normalize_region("iPad", c.ipad_region);
  c.mapping_mode = profile.mode;
  c.lock_aspect = profile.mode == MappingMode::match_aspect;
  if (profile.mode == MappingMode::full)
    force_full(c.display_region, c.ipad_region);
}

} // namespace

std::optional<PencilAction> parse_pencil_action(std::string_view name) {
  for (std::size_t i = 0; i < pencil_action_config_names.size(); ++i) {
    if (pencil_action_config_names[i] == name)
      return static_cast<PencilAction>(i);
  }
  return std::nullopt;
}

bool is_draw_clutch_key(std::string_view name) {
  return std::find(draw_clutch_keys.begin(), draw_clutch_keys.end(), name) != draw_clutch_keys.end();
}

void normalize_config(Config& c) {
  clamp_finite(c.gamma, 0.5F, 2.0F, "[config] non-finite pressure gamma — falling back to 1.0");
  repair_action(c.squeeze_action, "squeeze", "RightClick");
  repair_action(c.double_tap_action, "double-tap", "ToggleEraser");
  if (!is_draw_clutch_key(c.draw_clutch_key)) {
    log_config_warning("[config] unknown Finger draw key '" + c.draw_clutch_key + "' — falling back to LeftShift");
    c.draw_clutch_key = "LeftShift";
  }
  clamp_finite(c.pencil_relative_pointer_speed, 0.5, 3.0,
               "[config] non-finite pencil_relative_pointer_speed — falling back to 1.0");
  clamp_finite(c.finger_relative_pointer_speed, 0.5, 3.0,
               "[config] non-finite finger_relative_pointer_speed — falling back to 1.0");
  if (c.target_display_id && is_blank(*c.target_display_id))
    c.target_display_id.reset();
  normalize_region("iPad", c.ipad_region);
  normalize_region("display", c.display_region);
  reconcile_mode(c);
  normalize_profiles(c);
  prune_ambiguous_profiles(c);
  if (c.display_profiles.empty() && c.target_display_id)
    c.display_profiles[*c.target_display_id] = effective_mapping(c);
  mirror_target_profile(c);
}

} // namespace tessaline::config
