#include "transport/usb/usbmux_step_limits.hpp"

namespace tessaline::usb {

void StepLimits::park(const std::shared_ptr<State>& state, TimePoint at) {
  state->timer->expires_at(at); // a wait still parked ends aborted and is ignored
  state->parked = at != TimePoint::max();
  if (!state->parked)
    return;
  state->timer->async_wait([state, generation = ++state->generation](std::error_code error) {
    if (error || state->generation != generation || state->socket == nullptr)
      return;
    state->parked = false;
    if (state->at > state->timer->expiry()) {
      park(state, state->at); // an earlier step's limit: the running step's is still ahead
      return;
    }
    state->passed = true;
    std::error_code ignored;
    state->socket->cancel(ignored);
  });
}

} // namespace tessaline::usb
