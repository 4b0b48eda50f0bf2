#pragma once

#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "support/clock.hpp"
#include "support/timer.hpp"
#include "transport/usb/usb_error.hpp"
#include "transport/usb/usbmux_client.hpp"

namespace tessaline::usb {

// The time limits of one exchange with the multiplexer service as one timer beside its socket: when the limit of the
// running step passes, the timer cancels what waits on the socket and the step reports the limit. One timer re-armed
// per step costs less than a race of the step against a timer of its own, which an exchange every 200 ms pays for at
// idle. A step's limit is never earlier than the one before it, so a parked wait is not moved when a step starts (that
// would end it through the executor's queue, a trip every step would pay): one that ends at an earlier step's
// limit parks again at the running step's.
class StepLimits {
public:
  using TimePoint = Timer::TimePoint;

  StepLimits(asio::ip::tcp::socket& socket, const Clock& clock, std::optional<UsbMuxWholeLimit> whole)
      : timer_(socket.get_executor(), clock, WaitKind::time_limit), state_(std::make_shared<State>(&socket, &timer_)) {
    if (whole) {
      whole_at_ = clock.steady_now() + whole->limit;
      whole_message_ = whole->message;
    }
  }
  ~StepLimits() {
    state_->socket = nullptr; // a wait that completes later finds nothing to cancel or re-arm
    state_->timer = nullptr;
    timer_.cancel();
  }
  StepLimits(const StepLimits&) = delete;
  StepLimits& operator=(const StepLimits&) = delete;

  // The next step runs until `step_at` (max(): no limit of its own) or the whole exchange's limit, whichever
  // comes first. `message` is what the step's own limit fails with.
  void start_step(TimePoint step_at, std::string_view message) {
    const bool whole_first = whole_at_ && *whole_at_ <= step_at;
    const TimePoint at = whole_first ? *whole_at_ : step_at;
    message_ = whole_first ? whole_message_ : message;
    state_->at = at;
    if (state_->parked && timer_.expiry() <= at)
      return; // the parked wait moves on to `at` when it ends
    park(state_, at);
  }

  // The failure of a step whose limit passed; nothing while none has.
  std::optional<std::unexpected<UsbError>> passed() const {
    if (!state_->passed)
      return std::nullopt;
    return usb_failure(UsbErrorKind::UsbMux, std::string(message_));
  }

private:
  struct State {
    State(asio::ip::tcp::socket* s, Timer* t) : socket(s), timer(t) {}
    asio::ip::tcp::socket* socket;
    Timer* timer;
    TimePoint at = TimePoint::max(); // the running step's limit
    std::uint64_t generation = 0;
    bool parked = false;
    bool passed = false;
  };

  static void park(const std::shared_ptr<State>& state, TimePoint at);

  Timer timer_;
  std::shared_ptr<State> state_;
  std::optional<TimePoint> whole_at_;
  std::string_view whole_message_;
  std::string_view message_;
};

} // namespace tessaline::usb
