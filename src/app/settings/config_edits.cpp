#include "app/settings/config_edits.hpp"

#include "app/config/config_lock.hpp"
#include "app/config/config_path.hpp"
#include "app/config/config_store.hpp"
#include "app/config/display_key_text.hpp"
#include "app/config/display_profiles.hpp"
#include "app/config/normalize.hpp"
#include "app/config/observation_merge.hpp"
#include "app/settings/config_edit_merge.hpp"

namespace tessaline::settings {

using config::Config;

Result<Config> save_settings_edit(const Config& edited, const Config& base,
                                  std::span<const injector::DisplayEntry> displays, bool keep_preferred_device) {
  auto path = config::config_file_path();
  if (!path)
    return fail(std::string(config::no_home_folder_error));
  return config::run_under_lock(config::lock_config(), save_settings_edit_locked, *path, edited, base, displays,
                                keep_preferred_device);
}

Result<Config> save_settings_edit_locked(const std::filesystem::path& path, const Config& edited, const Config& base,
                                         std::span<const injector::DisplayEntry> displays, bool keep_preferred_device) {
  auto section = config::open_observation_section(path);
  if (!section)
    return std::unexpected(section.error());
  TRY_VOID(config::record_observations(*section, displays));
  auto loaded = config::load_with_base(*section, path, base);
  if (!loaded)
    return std::unexpected(loaded.error());
  Config fresh = std::move(loaded->working);
  if (!fresh.display_profiles.empty())
    config::refresh_profiles(fresh, displays);
  Config merged = merge_config_edit(std::move(fresh), edited, base, keep_preferred_device);
  config::refresh_profiles(merged, displays);
  config::normalize_config(merged);
  auto saved = config::save_config(path, merged, *section);
  if (!saved)
    return std::unexpected(saved.error());
  saved->pending_source_preference.reset();
  saved->pending_source_profile_edits.clear();
  return saved;
}

Result<bool> confirm_display_key(const Config& view, const injector::DisplayEntry& display,
                                 std::span<const injector::DisplayEntry> displays) {
  if (!config::is_source_key(display.key))
    return true;
  if (!config::config_file_path())
    return false;
  return config::with_config_session(
      displays, [&](const std::filesystem::path& path, config::ObservationSection& section) -> Result<bool> {
        auto loaded = config::load_with_observations(section, path);
        if (!loaded)
          return std::unexpected(loaded.error());
        auto under_view = config::resolve_profile_key(view, display, displays);
        auto under_file = config::resolve_profile_key(loaded->working, display, displays);
        return under_view && under_file && *under_view == *under_file;
      });
}

} // namespace tessaline::settings
