#pragma once

#include <memory>

#include "platform/desktop.hpp"
#include "platform/desktop_types.hpp"

namespace tessaline::platform {

// The virtual screen, the rectangle around every monitor (GetSystemMetrics SM_XVIRTUALSCREEN,
// SM_YVIRTUALSCREEN, SM_CXVIRTUALSCREEN, SM_CYVIRTUALSCREEN).
class VirtualScreen {
public:
  virtual ~VirtualScreen() = default;
  virtual DesktopRect read() = 0;
};

std::unique_ptr<VirtualScreen> make_virtual_screen(std::shared_ptr<Desktop> desktop = process_desktop());

} // namespace tessaline::platform
