#pragma once

#include <memory>

#include "platform/named_event.hpp"

namespace tessaline::settings_app {

// Watches the event through which the receiver asks a settings window to close. The event is only believed once it
// has been seen clear by this window: one left set by an earlier quit must not close a window started afterwards,
// until the receiver has reset it. Without an event (it could not be made) nothing is ever asked.
class QuitWatch {
public:
  explicit QuitWatch(std::unique_ptr<platform::NamedEvent> event) : event_(std::move(event)) {}

  bool watching() const { return event_ != nullptr; }
  // One look without waiting: true when the window is asked to close now. A look that fails changes nothing.
  bool quit_requested();

private:
  std::unique_ptr<platform::NamedEvent> event_;
  bool seen_clear_ = false;
};

} // namespace tessaline::settings_app
