#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "support/clock.hpp"

// Whether the desktop takes injected input at this moment: not while the session is locked, the system suspends,
// or another desktop (a lock screen, an elevation prompt) has the input.
namespace tessaline::shell {

// Without a change of the desktop state, the check runs once this long has passed since the last one.
inline constexpr std::chrono::milliseconds input_readiness_interval{250};

// The desktop state as the listener window published it.
struct DesktopSnapshot {
  std::uint64_t resume_count = 0;
  bool session_locked = false;
  bool suspended = false;
  bool operator==(const DesktopSnapshot&) const = default;
};

// What one check found.
struct ReadinessChange {
  bool blocked = false;        // input is blocked now
  bool became_blocked = false; // it was not at the last check: disarm the clutch and release held input
  bool became_ready = false;   // it was at the last check: configure the clutch again
  bool resumed = false;        // the system resumed since the last check
  bool operator==(const ReadinessChange&) const = default;
};

class InputReadinessCheck {
public:
  // `is_input_desktop` is asked only while the session is neither locked nor suspended.
  InputReadinessCheck(const Clock& clock, std::function<bool()> is_input_desktop);

  // A check is due when the desktop state's version moved, or once the interval has passed since the last one.
  bool due(bool state_changed) const;

  ReadinessChange check(const DesktopSnapshot& state);

  bool blocked() const { return blocked_; }

private:
  const Clock& clock_;
  std::function<bool()> is_input_desktop_;
  std::optional<std::chrono::steady_clock::time_point> last_check_;
  std::uint64_t resume_count_ = 0;
  bool blocked_ = false;
};

} // namespace tessaline::shell
