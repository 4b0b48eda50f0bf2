#pragma once

#include <span>

#include "app/core/matched_aspect_region.hpp"
#include "injector/display_entry.hpp"
#include "support/result.hpp"

namespace tessaline::core {

// Under the configuration lock: records the displays, applies the matched region to the file's configuration and
// saves only when that changed it. With no config.toml nothing more happens. Fails with
// "could not resolve home directory" without a home folder.
Result<void> save_matched_aspect_region(std::span<const injector::DisplayEntry> displays,
                                        const MatchedAspectRegion& matched);

} // namespace tessaline::core
