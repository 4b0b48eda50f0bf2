#include "app/config/config_members.hpp"

#include <algorithm>

#include "app/config/config_store.hpp"
#include "app/config/display_profiles.hpp"
#include "app/config/normalize.hpp"
#include "app/config/observation_merge.hpp"

namespace tessaline::config {

Result<std::optional<Config>> read_config_locked() {
  if (!config_file_path())
    return std::optional<Config>{};
  return with_config_session({}, read_with_observations);
}

Result<Config> update_config_locked(std::span<const injector::DisplayEntry> displays,
                                    const std::function<void(Config&)>& change) {
  return with_config_session(displays,
                             [&](const std::filesystem::path& path, ObservationSection& section) -> Result<Config> {
                               auto loaded = load_with_observations(section, path);
                               if (!loaded)
                                 return std::unexpected(loaded.error());
                               change(loaded->working);
                               return save_config(path, loaded->working, section);
                             });
}

Result<Config> save_preferred_device(std::string_view device_id) {
  return update_config_locked({}, [&](Config& config) { config.preferred_device_id = std::string(device_id); });
}

Result<Config> clear_preferred_device() {
  return update_config_locked({}, [](Config& config) { config.preferred_device_id.clear(); });
}

Result<Config> mark_pencil_test_completed() {
  return update_config_locked({}, [](Config& config) { config.pencil_test_completed = true; });
}

Result<Config> mark_initial_setup_presented() {
  return update_config_locked({}, [](Config& config) { config.initial_setup_presented = true; });
}

Result<Config> save_pencil_mapping(PencilMapping mapping) {
  return update_config_locked({}, [&](Config& config) { config.pencil_mapping = mapping; });
}

Result<Config> save_last_update_check(std::uint64_t unix_secs) {
  return update_config_locked({}, [&](Config& config) { config.last_update_check_unix_secs = unix_secs; });
}

Result<void> clear_removed_preferred_device(std::span<const injector::DisplayEntry> displays,
                                            std::span<const std::string> removed) {
  return with_config_session(displays,
                             [&](const std::filesystem::path& path, ObservationSection& section) -> Result<void> {
                               auto loaded = load_with_observations(section, path);
                               if (!loaded)
                                 return std::unexpected(loaded.error());
                               auto& preferred = loaded->working.preferred_device_id;
                               if (std::find(removed.begin(), removed.end(), preferred) == removed.end())
                                 return {};
                               preferred.clear();
                               auto saved = save_config(path, loaded->working, section);
                               if (!saved)
                                 return std::unexpected(saved.error());
                               return {};
                             });
}

namespace {

// The fields that a profile refresh owns; the rest of the caller's record stays its own.
void take_refreshed_fields(Config& config, const Config& refreshed) {
  config.display_profiles = refreshed.display_profiles;
  config.display_profile_aliases = refreshed.display_profile_aliases;
  config.ambiguous_display_sources = refreshed.ambiguous_display_sources;
  config.observed_display_sources = refreshed.observed_display_sources;
  config.source_ownership_unverified = refreshed.source_ownership_unverified;
  config.target_display_id = refreshed.target_display_id;
  config.display_index = refreshed.display_index;
  config.lock_aspect = refreshed.lock_aspect;
  config.mapping_mode = refreshed.mapping_mode;
  config.ipad_region = refreshed.ipad_region;
  config.display_region = refreshed.display_region;
}

Config refreshed_copy(Config config, std::span<const injector::DisplayEntry> displays) {
  refresh_profiles(config, displays);
  normalize_config(config);
  return config;
}

} // namespace

Result<void> refresh_display_profiles(Config& config, std::span<const injector::DisplayEntry> displays) {
  if (!config_file_path()) {
    take_refreshed_fields(config, refreshed_copy(config, displays));
    return {};
  }
  auto refreshed = with_config_session(
      displays, [&](const std::filesystem::path& path, ObservationSection& section) -> Result<Config> {
        auto loaded = load_with_observations(section, path, &config);
        if (!loaded)
          return std::unexpected(loaded.error());
        Config working = refreshed_copy(std::move(loaded->working), displays);
        // Without a file nothing is saved, and what was recorded waits for the next save.
        if (!loaded->stored)
          return working;
        if (working == *loaded->stored) {
          clear_observations(section);
          return working;
        }
        return save_config(path, working, section);
      });
  if (!refreshed) {
    config.source_ownership_unverified = true;
    for (const auto& display : displays)
      if (display.alias_key)
        observe_source(config, *display.alias_key, display.key);
    prune_ambiguous_profiles(config);
    return std::unexpected(refreshed.error());
  }
  take_refreshed_fields(config, *refreshed);
  return {};
}

} // namespace tessaline::config
