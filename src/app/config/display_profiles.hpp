#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/config/config.hpp"
#include "injector/display_entry.hpp"

namespace tessaline::config {

// The display list's record. Its `key` is what the profile rules call a display's name, `alias_key`
// its source key, and `path_confirmed` tells that the name was not made unique.
using injector::DisplayEntry;

// The connected iPad's surface in points, once it has reported one.
struct SurfaceSize {
  double width = 0;
  double height = 0;
};

struct DisplayMappingSelection {
  std::string name;            // key of the chosen display
  bool matched_region_changed; // the matched iPad region differs from the one stored in its profile
};

// The key under which the display's profile is stored, or none for ambiguous or contested displays.
std::optional<std::string> resolve_profile_key(const Config& config, const DisplayEntry& entry,
                                               std::span<const DisplayEntry> displays);

// Whether `candidate` may stand for the entry's profile: no other display, target or profile shares
// the entry's target.
bool alias_applies(const Config& config, const DisplayEntry& entry, std::string_view candidate,
                   std::span<const DisplayEntry> displays);

// Position of the display the configuration maps onto: the one whose profile key is exactly
// `target_display_id`, else `display_index`; the primary (else the first) when neither is found.
// Nothing for an empty list.
std::optional<std::size_t> chosen_display_index(const Config& config, std::span<const DisplayEntry> displays);

// Chooses the display and writes its mapping into the top-level mapping fields.
std::optional<DisplayMappingSelection> select_display_mapping(Config& config, std::span<const DisplayEntry> displays,
                                                              std::optional<SurfaceSize> surface);

DisplayMappingProfile profile_mapping_for_display(const Config& config, const DisplayEntry& entry,
                                                  std::span<const DisplayEntry> displays,
                                                  std::optional<SurfaceSize> surface);

// The centred iPad rectangle whose aspect matches the display region on a display of the given
// pixels. Without a usable surface size the iPad is taken as 1133 x 744.
RectConfig matched_aspect_region(std::int32_t display_width, std::int32_t display_height,
                                 const RectConfig& display_region, std::string_view orientation,
                                 std::optional<SurfaceSize> surface);

// Updates the source bookkeeping and carries profiles over to the names of a new display list.
void refresh_profiles(Config& config, std::span<const DisplayEntry> displays);

// Steps of the refresh, also used by normalisation and the observation merge.
void observe_source(Config& config, std::string_view source, std::string_view name);
void prune_ambiguous_profiles(Config& config);
void seed_first_profile(Config& config, std::span<const DisplayEntry> displays);
std::optional<std::string> find_previous_profile_key(const Config& config, const DisplayEntry& entry,
                                                     std::span<const DisplayEntry> displays);

} // namespace tessaline::config
