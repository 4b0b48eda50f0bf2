#pragma once

#include <cstdint>
#include <string_view>

#include "app/update/update_records.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tessaline::update {

// How long after the user's consent an update may still start, inclusive.
inline constexpr std::uint64_t consent_window_secs = 600;

// The clock's wall time in whole seconds since 1970-01-01 UTC, or 0 when the clock lies before that.
std::uint64_t unix_now_secs(const Clock& clock);

// Decides one move of the journal to `phase` and, when it is legal, applies it: the new phase, `mutated` set once the
// flag is asked for, the new message. A refused move leaves the journal unchanged.
Result<void> check_phase_transition(std::uint64_t consent_time, Journal& journal, JobPhase phase,
                                    std::string_view message, bool mutated, std::uint64_t now);

// Whether the job may still start an updater run (recovery false) or a recovery run (recovery true).
Result<void> check_recovery_authorization(std::uint64_t consent_time, const Journal& journal, bool recovery,
                                          std::uint64_t now);

} // namespace tessaline::update
