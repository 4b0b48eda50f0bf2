#include "app/core/coordinator_state.hpp"

#include "app/core/draw_clutch_setup.hpp"
#include "injector/finger_gesture.hpp"

namespace tessaline::core {

// A finger draws only with the option on, a session to draw for and a desktop that takes input.
void Coordinator::apply_clutch_enabled() {
  const bool enabled = config_.draw_clutch_enabled && link_choice_.current.has_value() && !input_blocked_;
  run(configure_draw_clutch(*services_.clutch, config_.draw_clutch_key, enabled, input_.finger));
}

// A disarmed clutch reports no release, so the finger lets go of its clutch here; the next touch would draw
// otherwise.
void Coordinator::disarm_clutch() {
  services_.clutch->disarm();
  run(injector::set_clutch(input_.finger, false));
}

void Coordinator::check_input_readiness(bool state_changed) {
  auto& readiness = *services_.input_readiness;
  if (readiness.due(state_changed)) {
    const auto change = readiness.check(inputs_.power_session.borrow());
    input_blocked_ = change.blocked;
    if (change.became_blocked) {
      disarm_clutch();
      release_held_input(true);
    } else if (change.became_ready) {
      apply_clutch_enabled();
    } else if (change.resumed && !change.blocked) {
      // A whole suspend fell between two looks: what was held before it is as stale as after one seen.
      disarm_clutch();
      release_held_input(true);
      apply_clutch_enabled();
    }
  }
  loop_.readiness_tick.due = readiness.next_due();
}

} // namespace tessaline::core
