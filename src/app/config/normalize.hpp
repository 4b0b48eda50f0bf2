#pragma once

#include <optional>
#include <string_view>

#include "app/config/config.hpp"
#include "app/config/region.hpp"

namespace tessaline::config {

// Repairs a record read from the file or about to be saved so the rest of the program can use it
// unchecked: ranges, names, regions, the mapping mode, the profile bookkeeping, and the top-level
// mapping mirrored from the target display's profile. Each repair a user could notice is logged.
void normalize_config(Config& config);

// Exact, case-sensitive: "RightClick" is an action, "rightClick" is not.
std::optional<PencilAction> parse_pencil_action(std::string_view name);

// Exact, case-sensitive names of the draw clutch keys.
bool is_draw_clutch_key(std::string_view name);

} // namespace tessaline::config
