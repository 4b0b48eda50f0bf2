#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/config/config.hpp"
#include "app/config/display_profiles.hpp"
#include "injector/display_entry.hpp"

namespace tessaline::settings {

// The settings window's edits of the absolute mapping, made on a copy of its view (no lock, no clock) and saved
// with save_settings_edit. An edit that cannot be applied returns false and leaves the record as it was.

using injector::DisplayEntry;

// The display the mapping pane shows as selected: the target's display, else `display_index`, else the primary.
// A target that matches no display falls back to the primary, never to `display_index`.
std::optional<std::size_t> selected_display_index(const config::Config& record, std::span<const DisplayEntry> displays);

// The mode the pane shows: the stored one, else what the aspect lock and the regions imply.
config::MappingMode effective_area_mode(const config::Config& record);

// The profile key of `display` when it is the display an absolute mapping maps onto; nothing otherwise (and
// always nothing in relative mapping).
std::optional<std::string> selected_display_key(const config::Config& record, std::span<const DisplayEntry> displays,
                                                const DisplayEntry& display);

// The display's identifier when it is source-qualified and differs from the key its profile is stored under.
std::optional<std::string> display_source_id(const DisplayEntry& display, std::string_view key);

// True when the display has a profile key under both records and the keys are equal byte for byte.
bool same_key_in_both(const config::Config& a, const config::Config& b, const DisplayEntry& display,
                      std::span<const DisplayEntry> displays);

// Stores `profile` as it is under `key` and mirrors a repaired copy of it in the top-level mapping fields.
void store_display_profile(config::Config& record, const DisplayEntry& display, const std::string& key,
                           const config::DisplayMappingProfile& profile);

// Makes the display at `index` the target. The old target's profile, when it had none stored, is stored first, so
// choosing it again brings its regions back.
bool select_target_display(config::Config& record, std::span<const DisplayEntry> displays, std::size_t index,
                           std::optional<config::SurfaceSize> surface);

bool set_area_mode(config::Config& record, std::span<const DisplayEntry> displays, const DisplayEntry& display,
                   config::MappingMode mode, std::optional<config::SurfaceSize> surface);

// "Landscape" or "Portrait" in absolute mapping: a matched aspect is fitted to the new orientation; a custom iPad
// region does not survive the turn and becomes the whole surface.
bool set_absolute_orientation(config::Config& record, std::span<const DisplayEntry> displays,
                              const DisplayEntry& display, std::string_view orientation,
                              std::optional<config::SurfaceSize> surface);

bool store_custom_regions(config::Config& record, std::span<const DisplayEntry> displays, const DisplayEntry& display,
                          config::RectConfig display_region, config::RectConfig ipad_region);

} // namespace tessaline::settings
