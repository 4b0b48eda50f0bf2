#pragma once

#include <filesystem>
#include <span>

#include "app/config/config.hpp"
#include "app/config/observation_section.hpp"
#include "injector/display_entry.hpp"
#include "support/result.hpp"

namespace tessaline::settings {

// Merges one edit of the settings window into config.toml under the configuration lock: the file is read only once
// the lock is owned, `edited` is merged against `base` (merge_config_edit), and the result saved. Returns the new
// stored copy, without runtime source fields. On any error the file is as it was, except after a release failure,
// which is reported although the file was written. The settings program always keeps the preferred device.
Result<config::Config> save_settings_edit(const config::Config& edited, const config::Config& base,
                                          std::span<const injector::DisplayEntry> displays,
                                          bool keep_preferred_device = true);

// save_settings_edit's steps once the lock is held: the section opened and the display list recorded, the file
// read (with `base`'s display bookkeeping when there is none), merged, saved.
Result<config::Config> save_settings_edit_locked(const std::filesystem::path& path, const config::Config& edited,
                                                 const config::Config& base,
                                                 std::span<const injector::DisplayEntry> displays,
                                                 bool keep_preferred_device);

// Whether a display the page picked still has the profile key in the file that it has under the view. Only a
// source-qualified identifier can change its key behind the settings window's back, so any other is confirmed
// without the lock. False without a home folder; the loader's error when the file cannot be read.
Result<bool> confirm_display_key(const config::Config& view, const injector::DisplayEntry& display,
                                 std::span<const injector::DisplayEntry> displays);

} // namespace tessaline::settings
