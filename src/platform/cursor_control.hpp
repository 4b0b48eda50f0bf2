#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/desktop.hpp"
#include "platform/desktop_types.hpp"

namespace tessaline::platform {

// What SetCursorPos did: its result (an error whose code is 0 failed without telling why) and the thread's
// last error right after it.
struct CursorSetOutcome {
  DesktopResult<void> result;
  std::uint32_t last_error = 0;
};

// The system cursor: GetCursorPos, SetCursorPos and ClipCursor.
class CursorControl {
public:
  virtual ~CursorControl() = default;
  virtual DesktopResult<DesktopPoint> position() = 0;
  virtual CursorSetOutcome set_position(DesktopPoint point) = 0;
  // Confines the cursor to a rectangle, or frees it with nothing.
  virtual DesktopResult<void> clip(std::optional<DesktopRect> rect) = 0;
};

std::unique_ptr<CursorControl> make_cursor_control(std::shared_ptr<Desktop> desktop = process_desktop());

} // namespace tessaline::platform
