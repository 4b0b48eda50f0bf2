/*
 * Decides which stored mapping profile belongs to a connected display, and carries profiles over
 * when a display turns up under another form of its key. refresh_profiles is the pass that updates
 * the stored tables: it records sources, prunes doubtful profiles, seeds a first one, then moves
 * profiles and writes aliases display by display. select_display_mapping picks one display and
 * copies its mapping into the top-level fields of the config. Both rely on resolve_profile_key,
 * which gives no key when the ownership of a name is in doubt, so that a display gets a fresh
 * mapping rather than one that may belong to another.
 */
#include "app/config/display_profiles.hpp"

#include <algorithm>
#include <cmath>

#include "app/config/display_key_text.hpp"
#include "app/config/mapping_profile.hpp"
#include "app/config/region.hpp"

namespace tessaline::config {
namespace {

// Two keys that both lack a target prefix do not match, even when they are equal.
bool same_target_prefix(std::string_view a, std::string_view b) {
  auto pa = target_prefix(a);
  auto pb = target_prefix(b);
  return pa && pb && same_key(*pa, *pb);
}

// Whether `other` names the same display target as the entry, under another form of its key.
bool same_target(const DisplayEntry& display, std::string_view other) {
  // An exact comparison: a key that differs from the entry's only in case goes on to the tests
  // below and can count as another form.
  if (other == display.key)
    return false;
  if (same_target_prefix(display.key, other))
    return true;
  auto monitor = monitor_part(display.key);
  return monitor && without_gdi_prefix(other) == *monitor;
}

// Looser than same_target, since the target id is ignored: `M#target:7` and `M#target:8` share
// monitor `M`. The entry's own key matches as well.
bool same_monitor(const DisplayEntry& display, std::string_view other) {
  auto monitor = monitor_part(display.key);
  if (!monitor)
    return false;
  if (auto other_monitor = monitor_part(other))
    return *other_monitor == *monitor;
  return without_gdi_prefix(other) == *monitor;
}

// Looks up the exact spelling, unlike find_key, so callers must pass a key as it is stored. The
// pointer leads into the map and is good until that entry is erased.
const DisplayMappingProfile* stored_profile(const Config& config, std::string_view key) {
  auto it = config.display_profiles.find(std::string(key));
  return it == config.display_profiles.end() ? nullptr : &it->second;
}

// First entry of a text map whose key is the same display key.
template <typename Map> auto find_key(Map& map, std::string_view key) {
  return std::find_if(map.begin(), map.end(), [&](const auto& entry) { return same_key(entry.first, key); });
}

// Gives 0 for an empty list too, so callers rule that case out before they use the result as an
// index.
std::size_t primary_or_first(std::span<const DisplayEntry> displays) {
  auto primary = std::find_if(displays.begin(), displays.end(), [](const auto& d) { return d.primary; });
  return primary == displays.end() ? 0 : static_cast<std::size_t>(primary - displays.begin());
}

bool is_ambiguous_or_aliased(const Config& config, std::string_view key) {
  return contains_key(config.ambiguous_display_sources, key) || contains_key(config.display_profile_aliases, key);
}

// lock_aspect is derived from the mode here, so that the two cannot disagree after a mapping is
// applied.
void set_top_level(Config& config, const DisplayMappingProfile& mapping) {
  config.display_region = mapping.display_region;
  config.ipad_region = mapping.ipad_region;
  config.mapping_mode = mapping.mode;
  config.lock_aspect = mapping.mode == MappingMode::match_aspect;
}

DisplayMappingProfile unmapped_display_profile(const DisplayEntry& entry, const Config& config,
                                               std::optional<SurfaceSize> surface) {
  DisplayMappingProfile profile{true, MappingMode::match_aspect, full_surface, full_surface};
  // Without a known surface there is nothing to fit to, and the iPad region stays the full
  // surface.
  if (surface) {
    profile.ipad_region =
        matched_aspect_region(entry.width, entry.height, full_surface, config.ipad_orientation, surface);
  }
  return profile;
}

// Needs entry.alias_key to be set. `decided` becomes true as soon as the config uses the source
// name, even if nothing is returned: the caller then stops instead of trying a weaker match.
std::optional<std::string> previous_key_from_source(const Config& config, const DisplayEntry& entry,
                                                    std::span<const DisplayEntry> displays, bool name_has_profile,
                                                    bool& decided) {
  const std::string& source = *entry.alias_key;
  std::optional<std::string> candidate;
  if (config.target_display_id && same_key(*config.target_display_id, source)) {
    candidate = *config.target_display_id;
  } else if (auto it = find_key(config.display_profiles, source); it != config.display_profiles.end()) {
    // Takes the stored spelling, not the one in `source`, because the later profile lookups are
    // exact.
    candidate = it->first;
  }
  if (!candidate)
    return std::nullopt;
  decided = true;
  if (name_has_profile || is_ambiguous_or_aliased(config, *candidate) ||
      !alias_applies(config, entry, *candidate, displays)) {
    return std::nullopt;
  }
  return candidate;
}

// Handles a key that has gained an adapter part: a profile stored under `M#target:7` may pass to
// the display `M#target:7#adapter:A`. If `M#target:7#adapter:B` is connected as well, the short
// key could mean either, and neither gets it.
std::optional<std::string> previous_key_from_prefix(const Config& config, const DisplayEntry& entry,
                                                    std::span<const DisplayEntry> displays, std::string_view prefix,
                                                    bool name_has_profile, bool& decided) {
  bool target_is_prefix = config.target_display_id && *config.target_display_id == prefix;
  bool stored_under_prefix = !name_has_profile && stored_profile(config, prefix) != nullptr;
  if (!(target_is_prefix || stored_under_prefix) ||
      !std::string_view(entry.key).substr(prefix.size()).starts_with("#adapter:")) {
    return std::nullopt;
  }
  decided = true;
  for (const auto& other : displays) {
    // Compares addresses, so `entry` must be an element of `displays`. A copy would find its own
    // original in the list and take it for a rival.
    if (&other != &entry && same_target_prefix(other.key, prefix))
      return std::nullopt;
  }
  const auto& target = config.target_display_id;
  if (target && *target != prefix && *target != entry.key && same_target_prefix(*target, prefix))
    return std::nullopt;
  for (const auto& [key, profile] : config.display_profiles) {
    // Only the bare prefix is exempt, so a profile already stored under the entry's full key
    // counts as a rival too.
    if (key != prefix && same_target_prefix(key, prefix))
      return std::nullopt;
  }
  for (const auto& source : config.ambiguous_display_sources) {
    if (same_target_prefix(source, prefix))
      return std::nullopt;
  }
  return std::string(prefix);
}

// The weakest match, since a bare monitor name says nothing about the target. A profile under `M`
// goes to `M#target:7` only while no other connected display, target setting, profile or ambiguous
// source points to monitor `M`.
std::optional<std::string> previous_key_from_monitor(const Config& config, const DisplayEntry& entry,
                                                     std::span<const DisplayEntry> displays, std::string_view monitor) {
  std::optional<std::string> candidate;
  if (config.target_display_id && same_key(*config.target_display_id, monitor)) {
    candidate = *config.target_display_id;
  } else if (auto it = find_key(config.display_profiles, monitor); it != config.display_profiles.end()) {
    candidate = it->first;
  }
  if (!candidate)
    return std::nullopt;
  for (const auto& other : displays) {
    if (&other != &entry && same_monitor(entry, other.key))
      return std::nullopt;
  }
  const auto& target = config.target_display_id;
  if (target && *target != *candidate && same_monitor(entry, *target))
    return std::nullopt;
  for (const auto& [key, profile] : config.display_profiles) {
    if (key != *candidate && same_monitor(entry, key))
      return std::nullopt;
  }
  for (const auto& source : config.ambiguous_display_sources) {
    if (same_monitor(entry, source))
      return std::nullopt;
  }
  return candidate;
}

} // namespace

// The tests run from strongest to weakest: ambiguity overrides an alias, and an alias overrides
// the display's own name. A returned key need not have a stored profile, so callers look it up
// themselves.
std::optional<std::string> resolve_profile_key(const Config& config, const DisplayEntry& entry,
                                               std::span<const DisplayEntry> displays) {
  const std::string& name = entry.key;
  if (contains_key(config.ambiguous_display_sources, name))
    return std::nullopt;
  if (config.source_ownership_unverified && is_source_key(name))
    return std::nullopt;
  if (auto alias = find_key(config.display_profile_aliases, name); alias != config.display_profile_aliases.end()) {
    const std::string& target = alias->second;
    // An alias settles the matter either way. If its target has no profile or the alias no longer
    // applies, the display gets no key rather than falling back to its own name.
    if (entry.path_confirmed && stored_profile(config, target) != nullptr &&
        alias_applies(config, entry, target, displays)) {
      return target;
    }
    return std::nullopt;
  }
  auto claims = [&](const DisplayEntry& d) { return d.alias_key && same_key(*d.alias_key, name); };
  auto first = std::find_if(displays.begin(), displays.end(), claims);
  if (first == displays.end())
    return name;
  // Two displays that claim one source leave it to neither.
  for (auto later = std::next(first); later != displays.end(); ++later) {
    // Entries with the same key count as one display. If `A` and `B` both carry alias key `S`, the
    // name `S` resolves to nothing; with `A` alone it resolves to `S`.
    if (claims(*later) && !same_key(later->key, first->key))
      return std::nullopt;
  }
  return name;
}

// Holds when `candidate` is the sole other name in use for the entry's target. The target setting
// and the profiles may use the candidate, but a connected display may not: if one bears that name,
// the profile is its own.
bool alias_applies(const Config& config, const DisplayEntry& entry, std::string_view candidate,
                   std::span<const DisplayEntry> displays) {
  if (!target_prefix(entry.key) || !monitor_part(entry.key))
    return false;
  for (const auto& other : displays) {
    if (same_target(entry, other.key))
      return false;
  }
  const auto& target = config.target_display_id;
  if (target && *target != candidate && same_target(entry, *target))
    return false;
  for (const auto& [key, profile] : config.display_profiles) {
    if (key != candidate && same_target(entry, key))
      return false;
  }
  return true;
}

// A target setting takes full precedence over display_index: if no display resolves to it, the
// primary display is chosen and the index is not consulted. Without a target, index 3 with two
// displays leads to the primary one as well.
std::optional<std::size_t> chosen_display_index(const Config& config, std::span<const DisplayEntry> displays) {
  if (displays.empty())
    return std::nullopt;
  if (config.target_display_id) {
    for (std::size_t i = 0; i < displays.size(); ++i) {
      // An empty result never equals the target, so a display of doubtful ownership cannot be
      // chosen by this route.
      if (resolve_profile_key(config, displays[i], displays) == *config.target_display_id)
        return i;
    }
  } else if (config.display_index < displays.size()) {
    return static_cast<std::size_t>(config.display_index);
  }
  return primary_or_first(displays);
}

std::optional<DisplayMappingSelection> select_display_mapping(Config& config, std::span<const DisplayEntry> displays,
                                                              std::optional<SurfaceSize> surface) {
  auto index = chosen_display_index(config, displays);
  if (!index)
    return std::nullopt;
  const DisplayEntry& entry = displays[*index];
  auto key = resolve_profile_key(config, entry, displays);
  const DisplayMappingProfile* stored = key ? stored_profile(config, *key) : nullptr;

  DisplayMappingProfile mapping;
  bool changed = false;
  // In relative mode a stored profile is used as it stands, without fitting the iPad region to the
  // surface again.
  if (config.pencil_mapping == PencilMapping::Relative) {
    mapping = stored != nullptr ? *stored : unmapped_display_profile(entry, config, surface);
  } else {
    mapping = profile_mapping_for_display(config, entry, displays, surface);
    // Taken before normalisation, and only for a stored profile whose fitted iPad region came out
    // different. The profile itself is not updated here; the caller learns of the difference
    // through the returned selection.
    changed =
        stored != nullptr && mapping.mode == MappingMode::match_aspect && mapping.ipad_region != stored->ipad_region;
  }
  normalize_region("display", mapping.display_region);
  normalize_region("iPad", mapping.ipad_region);
  // Full mode overrides whatever regions the profile holds, so leftovers from another mode have no
  // effect.
  if (mapping.mode == MappingMode::full) {
    mapping.display_region = full_surface;
    mapping.ipad_region = full_surface;
  }
  // Has to come last: the mapping above may itself be derived from the top-level fields that this
  // overwrites.
  set_top_level(config, mapping);
  return DisplayMappingSelection{entry.key, changed};
}

DisplayMappingProfile profile_mapping_for_display(const Config& config, const DisplayEntry& entry,
                                                  std::span<const DisplayEntry> displays,
                                                  std::optional<SurfaceSize> surface) {
  auto key = resolve_profile_key(config, entry, displays);
  std::optional<DisplayMappingProfile> mapping;
  if (key) {
    if (const auto* stored = stored_profile(config, *key)) {
      mapping = *stored;
    } else if (!config.source_ownership_unverified && config.display_profiles.empty() &&
               config.ambiguous_display_sources.empty() &&
               (!config.target_display_id || *config.target_display_id == entry.key)) {
      // The top-level mapping stands in for a missing profile only while the config has no
      // profiles and no ambiguous sources, and its target is unset or is this display. Once one
      // display has a profile, another does not inherit the mapping.
      mapping = effective_mapping(config);
    }
  }
  if (!mapping)
    return unmapped_display_profile(entry, config, surface);
  // Fitted anew on each call, since the display size, the orientation or the surface may differ
  // from when the profile was stored. With no surface given, the stored region is kept.
  if (mapping->mode == MappingMode::match_aspect && surface) {
    mapping->ipad_region =
        matched_aspect_region(entry.width, entry.height, mapping->display_region, config.ipad_orientation, surface);
  }
  return *mapping;
}

// Finds the centred part of the iPad surface that has the proportions of the display region. With
// the default 1133 by 744 surface in landscape, the aspect is about 1.523; a 1920 by 1080 display
// with a region of width 1 and height 1 has 1.778. The iPad is the less wide of the two, so height
// becomes 1.523 / 1.778, about 0.857, and y about 0.072.
RectConfig matched_aspect_region(std::int32_t display_width, std::int32_t display_height,
                                 const RectConfig& display_region, std::string_view orientation,
                                 std::optional<SurfaceSize> surface) {
  double ipad_width = 1133;
  double ipad_height = 744;
  // A size that is NaN, infinite, zero or negative is replaced as a pair, so one good side is
  // never combined with a default one.
  if (surface && std::isfinite(surface->width) && surface->width > 0 && std::isfinite(surface->height) &&
      surface->height > 0) {
    ipad_width = surface->width;
    ipad_height = surface->height;
  }
  // Long side over short side, so it does not matter which way round the surface was reported. The
  // orientation text alone decides whether the ratio is inverted, and anything but exactly
  // `Portrait` counts as landscape.
  double ipad_aspect = std::max(ipad_width, ipad_height) / std::min(ipad_width, ipad_height);
  if (orientation == "Portrait")
    ipad_aspect = 1.0 / ipad_aspect;
  // A height below 1 would divide by zero or flip the sign, so 16:9 is assumed; a width below 1
  // counts as 1.
  double display_aspect = display_height < 1
                              ? 16.0 / 9.0
                              : std::max(static_cast<double>(display_width), 1.0) / static_cast<double>(display_height);
  // The region is a fraction of the display, so its own ratio scales the aspect: the left half of
  // a 16:9 display gives 0.5 * 1.778, about 0.889. The floor of 0.01 keeps the divisor away from
  // zero.
  double target_aspect = display_region.width / std::max(display_region.height, 0.01) * display_aspect;

  RectConfig region;
  if (ipad_aspect > target_aspect) {
    region.width = std::clamp(target_aspect / ipad_aspect, 0.01, 1.0);
    region.x = (1.0 - region.width) / 2.0;
  } else {
    region.height = std::clamp(ipad_aspect / target_aspect, 0.01, 1.0);
    region.y = (1.0 - region.height) / 2.0;
  }
  fit_axis(region.x, region.width);
  fit_axis(region.y, region.height);
  return region;
}

void observe_source(Config& config, std::string_view source, std::string_view name) {
  if (contains_key(config.ambiguous_display_sources, source))
    return;
  std::string lowered = ascii_lower(source);
  if (auto alias = find_key(config.display_profile_aliases, lowered); alias != config.display_profile_aliases.end()) {
    // The alias entry stays in place; the ambiguous mark is enough, because resolve_profile_key
    // tests it first.
    if (!same_key(alias->second, name))
      config.ambiguous_display_sources.insert(lowered);
    return;
  }
  auto observed = find_key(config.observed_display_sources, lowered);
  if (observed == config.observed_display_sources.end()) {
    config.observed_display_sources.emplace(lowered, std::string(name));
    return;
  }
  if (same_key(observed->second, name))
    return;
  // One source seen behind two names cannot tell which display it belongs to any more.
  config.observed_display_sources.erase(observed);
  // Source `s` first seen with `A` is noted as observed; seen later with `B`, it moves to the
  // ambiguous set. From then on the test at the top returns at once, so further sightings change
  // nothing.
  config.ambiguous_display_sources.insert(lowered);
}

// Removes profiles stored under names that no longer identify one display directly. If the target
// setting is such a name, it is cleared together with the index, and the top-level mapping goes
// back to full surfaces so that it cannot be seeded into another display's profile.
void prune_ambiguous_profiles(Config& config) {
  std::erase_if(config.display_profiles,
                [&](const auto& entry) { return is_ambiguous_or_aliased(config, entry.first); });
  if (config.target_display_id && is_ambiguous_or_aliased(config, *config.target_display_id)) {
    config.target_display_id.reset();
    config.display_index = 0;
  } else if (config.target_display_id || !config.display_profiles.empty() || config.ambiguous_display_sources.empty()) {
    // Keeps the top-level mapping while a valid target or a profile remains, or when no source is
    // ambiguous. With neither target nor profile but an ambiguous source, its owner is unknown and
    // it is reset below.
    return;
  }
  set_top_level(config, DisplayMappingProfile{true, MappingMode::match_aspect, full_surface, full_surface});
}

// Turns the top-level mapping into the first profile. It relies on prune_ambiguous_profiles having
// run, and does nothing once a profile exists.
void seed_first_profile(Config& config, std::span<const DisplayEntry> displays) {
  if (config.source_ownership_unverified || !config.display_profiles.empty())
    return;
  // A target setting is used even if that display is not connected now; the list of displays
  // matters only when there is none.
  std::optional<std::string> key = config.target_display_id;
  if (!key) {
    if (displays.empty() || !config.ambiguous_display_sources.empty())
      return;
    std::size_t index = config.display_index < displays.size() ? static_cast<std::size_t>(config.display_index)
                                                               : primary_or_first(displays);
    key = resolve_profile_key(config, displays[index], displays);
    if (!key)
      return;
  }
  if (is_blank(*key) || is_ambiguous_or_aliased(config, *key))
    return;
  config.target_display_id = *key;
  config.display_profiles[*key] = effective_mapping(config);
}

// Tries the source name, then the target prefix, then the bare monitor. A step that sets `decided`
// ends the search even with an empty result, so a conflict found by a closer match is not bypassed
// by a looser one.
std::optional<std::string> find_previous_profile_key(const Config& config, const DisplayEntry& entry,
                                                     std::span<const DisplayEntry> displays) {
  if (config.source_ownership_unverified || !entry.path_confirmed)
    return std::nullopt;
  auto prefix = target_prefix(entry.key);
  auto monitor = monitor_part(entry.key);
  if (!prefix || !monitor)
    return std::nullopt;
  bool name_has_profile = stored_profile(config, entry.key) != nullptr;
  bool decided = false;
  if (entry.alias_key) {
    auto candidate = previous_key_from_source(config, entry, displays, name_has_profile, decided);
    if (decided)
      return candidate;
  }
  auto candidate = previous_key_from_prefix(config, entry, displays, *prefix, name_has_profile, decided);
  if (decided)
    return candidate;
  if (name_has_profile)
    return std::nullopt;
  return previous_key_from_monitor(config, entry, displays, *monitor);
}

// The order of the stages matters. All displays are observed before pruning, because a source
// shared by two of them is recognised as ambiguous only at the second one, and seeding must not
// see a profile or target that pruning is about to remove.
void refresh_profiles(Config& config, std::span<const DisplayEntry> displays) {
  if (displays.empty())
    return;
  for (const auto& entry : displays) {
    if (entry.alias_key)
      observe_source(config, *entry.alias_key, entry.key);
  }
  prune_ambiguous_profiles(config);
  seed_first_profile(config, displays);
  for (const auto& entry : displays) {
    if (!resolve_profile_key(config, entry, displays))
      continue;
    auto previous = find_previous_profile_key(config, entry, displays);
    if (previous && stored_profile(config, entry.key) == nullptr) {
      // extract takes the map node out, so the key can be changed without copying the profile, and
      // the insert cannot collide because entry.key was found to have none. The node is empty when
      // the old key was known only from the target setting; then just the target is renamed below.
      if (auto moved = config.display_profiles.extract(*previous)) {
        moved.key() = entry.key;
        config.display_profiles.insert(std::move(moved));
      }
      if (config.target_display_id == *previous)
        config.target_display_id = entry.key;
    }
    if (!entry.alias_key)
      continue;
    const std::string& source = *entry.alias_key;
    if (config.source_ownership_unverified && is_source_key(source))
      continue;
    // An alias is written only when the display has a profile under its present key and the source
    // name is free: not ambiguous, not aliased, and not in use by a profile or the target.
    // Otherwise the alias would hide a profile still stored under the source name.
    if (stored_profile(config, entry.key) == nullptr || is_ambiguous_or_aliased(config, source) ||
        contains_key(config.display_profiles, source) ||
        (config.target_display_id && same_key(*config.target_display_id, source)) ||
        !alias_applies(config, entry, source, displays)) {
      continue;
    }
    // The alias replaces the observation. observe_source stores its keys in lower case, so the
    // exact erase needs the lowered form, while the alias may keep its spelling because find_key
    // ignores case.
    config.observed_display_sources.erase(ascii_lower(source));
    config.display_profile_aliases[source] = entry.key;
  }
}

} // namespace tessaline::config
