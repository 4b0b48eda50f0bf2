#pragma once

#include <optional>
#include <span>
#include <vector>

#include "app/config/config.hpp"
#include "app/config/display_profiles.hpp"
#include "app/core/input_dispatch.hpp"
#include "injector/display_entry.hpp"
#include "injector/display_geometry.hpp"
#include "injector/mapping.hpp"

namespace tessaline::core {

// Equal length and every entry equal in every field.
bool same_display_list(std::span<const injector::DisplayEntry> a, std::span<const injector::DisplayEntry> b);

// The configuration fields the mapping depends on (not gamma): target display, regions, orientation, aspect lock,
// mapping mode, pointer speeds and finger options.
bool same_mapping_settings(const config::Config& a, const config::Config& b);

struct DisplayChange {
  injector::Mapping mapping;
  bool displays_changed = false;
  bool mapping_settings_changed = false;
  bool profile_changed = false;
  // What must be injected, in order, before the new mapping is used: everything held is let go first.
  injector::CommandList release;
};

// Applies a new display list and/or configuration. When the list changed, everything held is released (the pen
// lifted first), the synthetic pen is released, and `displays` and `bounds` take the new list. `new_config` gets
// the chosen display's profile applied.
DisplayChange apply_display_change(const config::Config& old_config, config::Config& new_config,
                                   std::vector<injector::DisplayEntry>& displays,
                                   std::vector<injector::DisplayBounds>& bounds,
                                   std::vector<injector::DisplayEntry> new_displays, InputState& input,
                                   std::optional<config::SurfaceSize> surface = std::nullopt);

} // namespace tessaline::core
