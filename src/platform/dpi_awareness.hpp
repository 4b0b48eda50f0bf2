#pragma once

#include <cstdint>
#include <memory>

#include "platform/desktop.hpp"
#include "platform/desktop_types.hpp"

namespace tessaline::platform {

// The DPI awareness contexts Windows defines (DPI_AWARENESS_CONTEXT_*); Invalid stands for a context that
// maps to no known awareness.
enum class DpiAwarenessContext : std::uint8_t {
  Unaware,
  SystemAware,
  PerMonitorAware,
  PerMonitorAwareV2,
  UnawareGdiScaled,
  Invalid,
};

// The awareness of a context (GetAwarenessFromDpiAwarenessContext).
enum class DpiAwarenessLevel : std::int8_t { Invalid = -1, Unaware = 0, SystemAware = 1, PerMonitorAware = 2 };

constexpr DpiAwarenessLevel awareness_of(DpiAwarenessContext context) {
  switch (context) {
  case DpiAwarenessContext::Unaware:
  case DpiAwarenessContext::UnawareGdiScaled:
    return DpiAwarenessLevel::Unaware;
  case DpiAwarenessContext::SystemAware:
    return DpiAwarenessLevel::SystemAware;
  case DpiAwarenessContext::PerMonitorAware:
  case DpiAwarenessContext::PerMonitorAwareV2:
    return DpiAwarenessLevel::PerMonitorAware;
  case DpiAwarenessContext::Invalid:
    break;
  }
  return DpiAwarenessLevel::Invalid;
}

class DpiAwareness {
public:
  virtual ~DpiAwareness() = default;
  // GetThreadDpiAwarenessContext.
  virtual DpiAwarenessContext thread_context() = 0;
  // SetProcessDpiAwarenessContext; an error with code 0 failed without an error code.
  virtual DesktopResult<void> set_process_context(DpiAwarenessContext context) = 0;
};

std::unique_ptr<DpiAwareness> make_dpi_awareness(std::shared_ptr<Desktop> desktop = process_desktop());

} // namespace tessaline::platform
