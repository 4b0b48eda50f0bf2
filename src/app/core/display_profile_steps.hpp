#pragma once

#include <optional>
#include <span>
#include <string>

#include "app/config/config.hpp"
#include "app/config/display_profiles.hpp"
#include "app/core/matched_aspect_region.hpp"
#include "injector/display_entry.hpp"
#include "support/result.hpp"

namespace tessaline::core {

// The edits of config.toml that the coordinator makes under the configuration lock. The configuration library's
// locked members implement them; tests put a recorder in their place.
class ConfigFiles {
public:
  virtual ~ConfigFiles() = default;
  // Stores a matched iPad region in the file's copy of its display's profile (apply_matched_aspect_region).
  virtual Result<void> save_matched_aspect_region(std::span<const injector::DisplayEntry> displays,
                                                  const MatchedAspectRegion& matched) = 0;
  // Refreshes the file's display profiles for the display list and copies the mapping fields back into `config`.
  virtual Result<void> refresh_display_profiles(config::Config& config,
                                                std::span<const injector::DisplayEntry> displays) = 0;
  // Removes the tablets from the file's records.
  virtual Result<void> forget_tablets_in_config(std::span<const std::string> tablet_ids) = 0;
};

// The chosen display's profile as a record to save: only when the display has a configured key and a profile is
// stored under it; the orientation and both regions are the configuration's.
std::optional<MatchedAspectRegion> matched_region(const config::Config& config,
                                                  std::span<const injector::DisplayEntry> displays);

// Saves a matched region (nothing for none); a failure is logged, not returned.
void save_matched_region(ConfigFiles& files, const std::optional<MatchedAspectRegion>& matched,
                         std::span<const injector::DisplayEntry> displays);

// Refreshes the stored display profiles for the display list; a failure is logged, not returned.
void refresh_display_profiles(ConfigFiles& files, config::Config& config,
                              std::span<const injector::DisplayEntry> displays);

// Stores the Pencil mapping mode. Switching to Absolute with `refit` applies the chosen display's profile again;
// true when that changed the iPad region (a NaN counts as a change). `surface` is the iPad's drawing surface when
// known, for profiles that match the display's aspect.
bool set_pencil_mapping(config::Config& config, config::PencilMapping mode,
                        std::span<const injector::DisplayEntry> displays, bool refit,
                        std::optional<config::SurfaceSize> surface = std::nullopt);

// Applies the chosen display's profile to an Absolute configuration again; false for Relative.
bool refit_ipad_region(config::Config& config, std::span<const injector::DisplayEntry> displays,
                       std::optional<config::SurfaceSize> surface = std::nullopt);

} // namespace tessaline::core
