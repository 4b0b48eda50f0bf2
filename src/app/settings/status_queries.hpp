#pragma once

#include <string_view>

#include "app/settings/status_snapshot.hpp"
#include "support/clock.hpp"

namespace tessaline::settings {

// How old a status may be and still be shown: the receiver rewrites it at least every few seconds while it runs.
inline constexpr std::uint64_t status_freshness_ms = 10000;

// Whether the receiver wrote `snapshot` at most 10 s ago by the wall clock. A stamp ahead of the clock, and any
// stamp while the clock reads before 1970, count as fresh.
bool status_snapshot_is_fresh(const SettingsStatusSnapshot& snapshot, const Clock& clock = system_clock());

// Whether a pair (`pair` true) or reconnect request for the iPad `id` may be sent now: never while the receiver is
// connected, probing the cable or connecting to an iPad; only for an iPad it currently finds, and then by that
// iPad's cable state, its trust and whether it is paired.
bool find_status_device(const SettingsStatusSnapshot& snapshot, std::string_view id, bool pair);

} // namespace tessaline::settings
