#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/config/config.hpp"
#include "injector/display_entry.hpp"
#include "support/result.hpp"

namespace tessaline::config {

// The locked operations on config.toml. Each reads the file afresh under the configuration lock, merges the pending
// display observations, changes only its own field and saves, so edits the other program made meanwhile survive.
// A body that cannot read the file fails before it saves. Callers log failures with their own message.

// Start-up, restart after an update, the update checker: the file's configuration with the pending observations
// merged (they stay pending); nothing when the file does not exist or no home folder is known.
Result<std::optional<Config>> read_config_locked();

// Read, apply `change`, save (always), return the record as saved. For the field members below, and for the
// settings program's edits with its own display list.
Result<Config> update_config_locked(std::span<const injector::DisplayEntry> displays,
                                    const std::function<void(Config&)>& change);

Result<Config> save_preferred_device(std::string_view device_id);
Result<Config> clear_preferred_device();
Result<Config> mark_pencil_test_completed();
Result<Config> mark_initial_setup_presented();
Result<Config> save_pencil_mapping(PencilMapping mapping);
Result<Config> save_last_update_check(std::uint64_t unix_secs);

// Empties preferred_device_id when it equals one of `removed` exactly (letter case counts); saves nothing otherwise.
Result<void> clear_removed_preferred_device(std::span<const injector::DisplayEntry> displays,
                                            std::span<const std::string> removed);

// When the display list changed: records the displays, refreshes the display profiles of the file's configuration
// and saves only when that changed it (with no config.toml nothing is saved and the observations stay pending).
// The caller's mapping and profile fields then take the refreshed values. Without a home folder the refresh runs on
// the caller's configuration alone. On failure the caller's configuration is marked unverified and keeps the
// displays' observations in memory.
Result<void> refresh_display_profiles(Config& config, std::span<const injector::DisplayEntry> displays);

} // namespace tessaline::config
