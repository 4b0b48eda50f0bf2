#include "app/shell/input_readiness.hpp"

namespace tessaline::shell {

InputReadinessCheck::InputReadinessCheck(const Clock& clock, std::function<bool()> is_input_desktop)
    : clock_(clock), is_input_desktop_(std::move(is_input_desktop)) {}

bool InputReadinessCheck::due(bool state_changed) const {
  return state_changed || !last_check_ || clock_.steady_now() - *last_check_ >= input_readiness_interval;
}

ReadinessChange InputReadinessCheck::check(const DesktopSnapshot& state) {
  last_check_ = clock_.steady_now();
  ReadinessChange change;
  change.resumed = state.resume_count != resume_count_;
  resume_count_ = state.resume_count;
  // The desktop question is only worth asking of a session that is there to take input.
  change.blocked = state.session_locked || state.suspended || !is_input_desktop_();
  change.became_blocked = change.blocked && !blocked_;
  change.became_ready = !change.blocked && blocked_;
  blocked_ = change.blocked;
  return change;
}

} // namespace tessaline::shell
