/*
 * Picks the display that the configuration maps onto and builds the absolute mapping for it,
 * together with the messages that explain the choice. The key lookup and the mapping both go
 * through choose_display_index, so they cannot settle on different displays. build_mapping only
 * collects its messages and log_mapping_choice writes them, which lets a caller build a mapping
 * without logging. No state is kept between calls.
 */
#include "app/core/display_mapping.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "app/config/display_profiles.hpp"

namespace tessaline::core {
namespace {

injector::MappingRegion region_of(const config::RectConfig& rect) {
  return injector::MappingRegion{rect.x, rect.y, rect.width, rect.height};
}

} // namespace

std::optional<std::size_t> choose_display_index(const config::Config& config,
                                                std::span<const injector::DisplayEntry> displays) {
  // The configuration's own choice, so the mapping and the stored profiles always agree on the display.
  return config::chosen_display_index(config, displays);
}

std::optional<std::string> target_display_key(const config::Config& config,
                                              std::span<const injector::DisplayEntry> displays) {
  const auto index = choose_display_index(config, displays);
  if (!index)
    return std::nullopt;
  return displays[*index].key;
}

MappingChoice build_mapping(const config::Config& config, std::span<const injector::DisplayEntry> displays) {
  MappingChoice choice;
  choice.mapping.ipad_region = region_of(config.ipad_region);
  choice.mapping.display_region = region_of(config.display_region);

  // The regions are already filled in here, so a choice without a display still carries them; only
  // its bounds, display and summary stay unset.
  const auto index = choose_display_index(config, displays);
  if (!index) {
    choice.warnings.emplace_back("[display] zero active displays \u2014 suspending absolute input mapping");
    return choice;
  }
  // The index decides only when no target id is set, so only then is it worth a warning. With two
  // displays, display_index 1 passes quietly and 2 is reported. The mapping is built either way,
  // from the display that was chosen instead.
  if (!config.target_display_id && config.display_index >= displays.size()) {
    choice.warnings.push_back(fmt::format("[config] display_index {} out of range ({} display(s)) \u2014 using primary",
                                          config.display_index, displays.size()));
  }
  const injector::DisplayEntry& display = displays[*index];
  choice.summary = fmt::format("mapping onto {} ({}\u00d7{} @ {},{}, {} DPI)", display.name, display.width,
                               display.height, display.x, display.y, display.dpi_x);
  choice.mapping.bounds = injector::PixelRect{display.x, display.y, display.width, display.height};
  choice.display = display;
  return choice;
}

void log_mapping_choice(const MappingChoice& choice) {
  for (const auto& warning : choice.warnings)
    spdlog::warn("{}", warning);
  if (choice.summary)
    spdlog::info("{}", *choice.summary);
}

std::vector<injector::DisplayBounds> display_bounds(std::span<const injector::DisplayEntry> displays) {
  std::vector<injector::DisplayBounds> bounds;
  bounds.reserve(displays.size());
  for (const auto& display : displays)
    bounds.push_back(injector::DisplayBounds{display.x, display.y, display.width, display.height, display.dpi_x});
  return bounds;
}

IpadOrientation parse_ipad_orientation(std::string_view text) {
  if (text == "Portrait")
    return IpadOrientation::Portrait;
  // The match is case-sensitive: "portrait" is reported and becomes Landscape, while "Landscape"
  // gets here without a warning.
  if (text != "Landscape")
    spdlog::warn("[config] unknown iPad orientation '{}' \u2014 falling back to Landscape", text);
  return IpadOrientation::Landscape;
}

} // namespace tessaline::core
