/*
 * Carries out the steps that keep the iPad region and the stored display profiles in line with the
 * current displays. matched_region takes a record out of the configuration and save_matched_region
 * hands it to ConfigFiles, so taking the values and writing the file can happen at different
 * times. set_pencil_mapping and refit_ipad_region change only the configuration in memory and
 * report whether the iPad region moved. File errors end as warnings in the log, so callers carry
 * on with the configuration they hold.
 */
#include "app/core/display_profile_steps.hpp"

#include <spdlog/spdlog.h>

#include "app/core/display_mapping.hpp"

namespace tessaline::core {

std::optional<MatchedAspectRegion> matched_region(const config::Config& config,
                                                  std::span<const injector::DisplayEntry> displays) {
  const auto index = choose_display_index(config, displays);
  if (!index)
    return std::nullopt;
  auto key = config::resolve_profile_key(config, displays[*index], displays);
  // A key alone is not enough: without a profile under it there is no record, and
  // save_matched_region then does nothing.
  if (!key || !config.display_profiles.contains(*key))
    return std::nullopt;
  return MatchedAspectRegion{std::move(*key), config.ipad_orientation, config.display_region, config.ipad_region};
}

void save_matched_region(ConfigFiles& files, const std::optional<MatchedAspectRegion>& matched,
                         std::span<const injector::DisplayEntry> displays) {
  if (!matched)
    return;
  if (auto saved = files.save_matched_aspect_region(displays, *matched); !saved)
    spdlog::warn("[config] failed to save matched aspect region: {}", saved.error().message);
}

void refresh_display_profiles(ConfigFiles& files, config::Config& config,
                              std::span<const injector::DisplayEntry> displays) {
  if (auto refreshed = files.refresh_display_profiles(config, displays); !refreshed)
    spdlog::warn("[config] failed to refresh display profiles: {}", refreshed.error().message);
}

bool refit_ipad_region(config::Config& config, std::span<const injector::DisplayEntry> displays,
                       std::optional<config::SurfaceSize> surface) {
  if (config.pencil_mapping != config::PencilMapping::Absolute)
    return false;
  // A copy, because select_display_mapping writes the new region into the same configuration.
  const config::RectConfig before = config.ipad_region;
  config::select_display_mapping(config, displays, surface);
  // Compared as values: a NaN on either side compares unequal and so counts as a change.
  return !(before.x == config.ipad_region.x && before.y == config.ipad_region.y &&
           before.width == config.ipad_region.width && before.height == config.ipad_region.height);
}

bool set_pencil_mapping(config::Config& config, config::PencilMapping mode,
                        std::span<const injector::DisplayEntry> displays, bool refit,
                        std::optional<config::SurfaceSize> surface) {
  // Stored before the refit, because refit_ipad_region reads the mode from the configuration and
  // would return false while it still said Relative.
  config.pencil_mapping = mode;
  if (mode != config::PencilMapping::Absolute || !refit)
    return false;
  return refit_ipad_region(config, displays, surface);
}

} // namespace tessaline::core
