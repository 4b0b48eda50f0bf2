#pragma once

#include "app/config/config.hpp"

namespace tessaline::config {

// The top-level mapping of `config` as a profile; an absent mode is inferred from the aspect lock
// and the regions, both regions are repaired, and mode full forces the full surface.
DisplayMappingProfile effective_mapping(const Config& config);

// Completes a profile read from the file: missing regions are the full surface, a missing mode is
// inferred from lock_aspect (absent counts as locked), and the regions are repaired.
DisplayMappingProfile profile_from_raw(const DisplayMappingProfileRaw& raw);

} // namespace tessaline::config
