/*
 * Holds the rules for moving an update job from phase to phase and for starting an updater or
 * recovery run. The journal's phase and its mutated flag decide together: before the installation
 * is changed a job can be cancelled and depends on fresh consent, afterwards it can only go
 * forward or roll back. The time is passed in as whole seconds, so the decisions read no clock
 * themselves.
 */
#include "app/update/job_phases.hpp"

#include <algorithm>
#include <initializer_list>

namespace tessaline::update {
namespace {

bool consent_valid(std::uint64_t consent_time, std::uint64_t now) {
  // The first test keeps the unsigned subtraction from wrapping. For consent at 1000, 1000 to 1600
  // pass, while 999 and 1601 fail.
  return now >= consent_time && now - consent_time <= consent_window_secs;
}

bool is_terminal(JobPhase phase) {
  return phase == JobPhase::complete || phase == JobPhase::cancelled || phase == JobPhase::rolled_back;
}

bool one_of(JobPhase phase, std::initializer_list<JobPhase> phases) {
  return std::ranges::find(phases, phase) != phases.end();
}

constexpr std::string_view illegal = "illegal updater phase transition";
constexpr std::string_view needs_authorization = "mutation phase requires durable apply authorization";
constexpr std::string_view already_applied = "update already entered apply";
constexpr std::string_view consent_expired = "update consent expired or is in the future";
constexpr std::string_view cannot_cancel = "installation already started; cannot cancel";

Result<void> refuse(std::string_view message) { return fail(std::string(message)); }

// The checks of one move, in their order; an unlisted move is illegal.
Result<void> check_move(std::uint64_t consent_time, const Journal& journal, JobPhase to, bool mutated,
                        std::uint64_t now) {
  using enum JobPhase;
  switch (journal.phase) {
  case prepared:
  case closing:
    if (to == cancelled) {
      // Both the stored flag and the requested one must be false, since cancelling undoes nothing.
      if (mutated || journal.mutated)
        return refuse(cannot_cancel);
      return {};
    }
    // Each phase has one way forward, so a job cannot skip closing and go from prepared to
    // applying.
    if ((journal.phase == prepared && to == closing) || (journal.phase == closing && to == applying)) {
      if (journal.mutated)
        return refuse(already_applied);
      if (!consent_valid(consent_time, now))
        return refuse(consent_expired);
      if (to == closing && mutated)
        return refuse(cannot_cancel);
      // The move to applying is the one that first sets the flag, so the journal shows a possible
      // change from that phase on.
      if (to == applying && !mutated)
        return refuse(needs_authorization);
      return {};
    }
    return refuse(illegal);
  case applying:
    if (!one_of(to, {restarting, rolling_back, recovery_required, reboot_required}))
      return refuse(illegal);
    break;
  case restarting:
    if (!one_of(to, {rolling_back, complete, recovery_required}))
      return refuse(illegal);
    break;
  case rolling_back:
    // Rolling back may be entered again from itself, which lets a repeated attempt record its
    // move.
    if (!one_of(to, {rolling_back, restarting_source, recovery_required, reboot_required}))
      return refuse(illegal);
    break;
  case restarting_source:
    if (!one_of(to, {rolling_back, rolled_back, recovery_required}))
      return refuse(illegal);
    break;
  case recovery_required:
    if (!one_of(to, {rolling_back, recovery_required}))
      return refuse(illegal);
    break;
  default:
    return refuse(illegal);
  }
  // Reached by the phases from applying on; consent age no longer counts there, so a late rollback
  // is not refused.
  if (!journal.mutated)
    return refuse(needs_authorization);
  return {};
}

} // namespace

std::uint64_t unix_now_secs(const Clock& clock) {
  const auto millis = clock.unix_millis();
  // A negative time would turn into a huge unsigned number. 1999 ms gives 1.
  return millis < 0 ? 0 : static_cast<std::uint64_t>(millis / 1000);
}

Result<void> check_phase_transition(std::uint64_t consent_time, Journal& journal, JobPhase phase,
                                    std::string_view message, bool mutated, std::uint64_t now) {
  if (is_terminal(journal.phase))
    return fail("terminal update job cannot transition");
  if (journal.phase == JobPhase::reboot_required)
    return refuse(illegal);
  TRY_VOID(check_move(consent_time, journal, phase, mutated, now));
  journal.phase = phase;
  // Once set, the flag stays set, even when a later move passes false.
  journal.mutated = journal.mutated || mutated;
  journal.message = std::string(message);
  return {};
}

Result<void> check_recovery_authorization(std::uint64_t consent_time, const Journal& journal, bool recovery,
                                          std::uint64_t now) {
  if (is_terminal(journal.phase))
    return fail("update job is spent; replay refused");
  // Recovery ignores the consent time: it finishes a change already begun, however long ago that
  // was.
  if (recovery) {
    if (!journal.mutated)
      return fail("unapplied job cannot authorize recovery");
    if (journal.phase == JobPhase::prepared || journal.phase == JobPhase::closing)
      return fail("invalid recovery phase");
    return {};
  }
  if (journal.mutated || (journal.phase != JobPhase::prepared && journal.phase != JobPhase::closing))
    return refuse(already_applied);
  if (!consent_valid(consent_time, now))
    return refuse(consent_expired);
  return {};
}

} // namespace tessaline::update
