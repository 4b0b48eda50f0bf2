#include "app/core/save_matched_aspect_region.hpp"

#include "app/config/config_store.hpp"
#include "app/config/observation_merge.hpp"

namespace tessaline::core {

Result<void> save_matched_aspect_region(std::span<const injector::DisplayEntry> displays,
                                        const MatchedAspectRegion& matched) {
  return config::with_config_session(
      displays, [&](const std::filesystem::path& path, config::ObservationSection& section) -> Result<void> {
        auto loaded = config::load_with_observations(section, path);
        if (!loaded)
          return std::unexpected(loaded.error());
        if (!loaded->stored)
          return {};
        apply_matched_aspect_region(loaded->working, displays, matched);
        if (loaded->working == *loaded->stored) {
          clear_observations(section);
          return {};
        }
        auto saved = config::save_config(path, loaded->working, section);
        if (!saved)
          return std::unexpected(saved.error());
        return {};
      });
}

} // namespace tessaline::core
