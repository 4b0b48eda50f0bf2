#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/config.hpp"
#include "injector/display_entry.hpp"
#include "injector/display_geometry.hpp"
#include "injector/mapping.hpp"

namespace tessaline::core {

// Position of the display the configuration maps onto: the first whose configured key is exactly
// `target_display_id`, else `display_index`; the primary display (else the first) when that finds nothing. None
// only for an empty list.
std::optional<std::size_t> choose_display_index(const config::Config& config,
                                                std::span<const injector::DisplayEntry> displays);

// The `key` of that display, none for an empty list.
std::optional<std::string> target_display_key(const config::Config& config,
                                              std::span<const injector::DisplayEntry> displays);

// The absolute mapping for a configuration and a display list, with what the coordinator logs about the choice.
struct MappingChoice {
  std::optional<injector::DisplayEntry> display; // none for an empty list
  injector::Mapping mapping;                     // zero bounds without a display: it places nothing
  std::vector<std::string> warnings;             // in order, at warning level
  std::optional<std::string> summary;            // "mapping onto ...", at info level
};

MappingChoice build_mapping(const config::Config& config, std::span<const injector::DisplayEntry> displays);

// Writes the choice's warnings and summary to the log.
void log_mapping_choice(const MappingChoice& choice);

// The injector's display rectangles, one per display in list order, with the horizontal DPI.
std::vector<injector::DisplayBounds> display_bounds(std::span<const injector::DisplayEntry> displays);

enum class IpadOrientation : std::uint8_t { Landscape = 0, Portrait = 1 };

// "Landscape" or "Portrait" exactly; any other text falls back to Landscape with a warning.
IpadOrientation parse_ipad_orientation(std::string_view text);

} // namespace tessaline::core
