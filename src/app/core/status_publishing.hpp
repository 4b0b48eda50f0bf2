#pragma once

#include <cstdint>
#include <optional>

#include "app/config/config.hpp"
#include "app/core/desktop_shell_services.hpp"
#include "app/records/connection_state.hpp"
#include "app/records/status_record.hpp"
#include "support/clock.hpp"

namespace tessaline::core {

// Hands a copy of the shared status record to the settings window's snapshot, which decides itself whether the copy
// is worth writing (something shown changed, or its time stamp is due for a refresh). The lock is held only for the
// copy, and the record is copied only when it differs from the one handed over last: most passes of the loop (a
// pen sample, a tick) leave it as it was, and when nobody locked it since, it is not even compared.
class StatusPublisher {
public:
  StatusPublisher(records::SharedStatus& status, StatusSnapshot& snapshot) : status_(status), snapshot_(snapshot) {}

  // The first snapshot at start; a failure is logged ("[status] failed to create settings snapshot: …").
  void create();
  // A later snapshot; a failure is logged ("[status] failed to update settings snapshot: …") and the next call tries
  // again.
  void update();
  // Deletes the snapshot when the coordinator ends.
  void remove() { snapshot_.remove(); }

private:
  Result<void> hand_over();

  records::SharedStatus& status_;
  StatusSnapshot& snapshot_;
  std::optional<records::StatusRecord> last_; // what the snapshot was last given
  std::uint64_t last_locks_ = 0;              // the record's lock count at that hand-over
};

// Whole seconds of the clock's wall time as Unix milliseconds (a time before 1970 counts as 0).
std::uint64_t unix_ms_in_whole_seconds(const Clock& clock);

// When a pairing window opened now closes, in Unix milliseconds to the millisecond, so the settings window counts
// down to the session's own deadline (a time before 1970 counts as 0).
std::uint64_t pairing_expiry_unix_ms(const Clock& clock, std::uint32_t window_seconds);

// The fields the coordinator sets once at its start: whether the first-run Settings window is due, when the
// coordinator started, and the first connection revision (Unix milliseconds times 1000).
void record_start(records::SharedStatus& status, const config::Config& config, const Clock& clock);

// A change of link worth telling the user, stamped with the time it happened.
void record_transport_notice(records::SharedStatus& status, const records::TransportNoticeKind& notice,
                             const Clock& clock);

} // namespace tessaline::core
