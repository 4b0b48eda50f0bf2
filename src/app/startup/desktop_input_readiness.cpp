/*
 * Puts the shell's readiness check behind the coordinator's interface: power and session state
 * goes in as a desktop snapshot, and the change comes back field by field. The adapter itself adds
 * only the time of the last check, from which it tells the coordinator when to look again.
 */
#include "app/startup/desktop_input_readiness.hpp"

#include <optional>
#include <utility>

#include "app/shell/input_readiness.hpp"

namespace tessaline::startup {
namespace {

class DesktopInputReadiness final : public core::InputReadiness {
public:
  DesktopInputReadiness(const Clock& clock, std::function<bool()> is_input_desktop)
      : clock_(clock), check_(clock, std::move(is_input_desktop)) {}

  bool due(bool state_changed) const override { return check_.due(state_changed); }

  core::InputReadinessChange check(const core::PowerSessionState& state) override {
    const auto change = check_.check(shell::DesktopSnapshot{state.resume_count, state.session_locked, state.suspended});
    // Stamped after the check, so the interval counts from its end.
    last_check_ = clock_.steady_now();
    return core::InputReadinessChange{change.blocked, change.became_blocked, change.became_ready, change.resumed};
  }

  std::chrono::steady_clock::time_point next_due() const override {
    // Before the first check this is the earliest possible time, so a check counts as due at once.
    return last_check_ ? *last_check_ + shell::input_readiness_interval : std::chrono::steady_clock::time_point::min();
  }

private:
  // Held by reference, so the clock must outlive this object.
  const Clock& clock_;
  shell::InputReadinessCheck check_;
  std::optional<std::chrono::steady_clock::time_point> last_check_;
};

} // namespace

std::unique_ptr<core::InputReadiness> desktop_input_readiness(const Clock& clock,
                                                              std::function<bool()> is_input_desktop) {
  return std::make_unique<DesktopInputReadiness>(clock, std::move(is_input_desktop));
}

} // namespace tessaline::startup
