#pragma once

#include <memory>
#include <string_view>

#include "support/result.hpp"

namespace tessaline::platform {

// A named manual-reset event of the user's session: one process signals it, others that watch it see it
// signalled until it is reset. Closing a handle leaves the event's state as it is.
class NamedEvent {
public:
  virtual ~NamedEvent() = default;
  virtual Result<void> set() = 0;
  virtual Result<void> reset() = 0;
  virtual Result<bool> is_set() const = 0;
};

// Creates the event (not signalled) or opens the one that exists, keeping its state.
Result<std::unique_ptr<NamedEvent>> open_named_event(std::string_view name);

} // namespace tessaline::platform
