#include "app/config/config_members.hpp"

#include <algorithm>

#include "app/config/config_store.hpp"
#include "app/config/observation_merge.hpp"

namespace tessaline::config {

Result<std::optional<Config>> read_config_locked() {
  if (!config_file_path())
    return std::optional<Config>{};
  return with_config_session(
      {}, [](const std::filesystem::path& path, ObservationSection& section) -> Result<std::optional<Config>> {
        auto loaded = load_with_observations(section, path);
        if (!loaded)
          return std::unexpected(loaded.error());
        if (!loaded->stored)
          return std::optional<Config>{};
        return std::optional<Config>(std::move(loaded->working));
      });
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

} // namespace tessaline::config
