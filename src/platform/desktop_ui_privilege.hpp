#pragma once

#include <cstdint>
#include <memory>

#include "platform/desktop.hpp"

namespace tessaline::platform {

// Who owns the foreground window: injected input does not reach a window of a process running with higher
// user-interface privilege (an elevated one), so the injector names that process when input goes astray.
class UiPrivilege {
public:
  virtual ~UiPrivilege() = default;
  // GetWindowThreadProcessId(GetForegroundWindow()); 0 without a foreground window.
  virtual std::uint32_t foreground_process_id() = 0;
};

std::unique_ptr<UiPrivilege> make_ui_privilege(std::shared_ptr<Desktop> desktop = process_desktop());

} // namespace tessaline::platform
