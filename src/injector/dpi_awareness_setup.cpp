#include "injector/dpi_awareness_setup.hpp"

#include <fmt/format.h>

namespace tessaline::injector {

using platform::DpiAwarenessContext;
using platform::DpiAwarenessLevel;

std::string_view dpi_awareness_name(DpiAwarenessContext context) {
  if (context == DpiAwarenessContext::PerMonitorAwareV2)
    return "PerMonitorV2";
  switch (platform::awareness_of(context)) {
  case DpiAwarenessLevel::Unaware:
    return "Unaware";
  case DpiAwarenessLevel::SystemAware:
    return "SystemAware";
  case DpiAwarenessLevel::PerMonitorAware:
    return "PerMonitorV1";
  case DpiAwarenessLevel::Invalid:
    break;
  }
  return "Unknown";
}

void set_dpi_awareness(platform::DpiAwareness& dpi, spdlog::logger& log) {
  constexpr std::string_view kActive = "[inject] process DPI awareness active: PerMonitorV2";
  if (dpi.thread_context() == DpiAwarenessContext::PerMonitorAwareV2) {
    log.info(fmt::format("{} (manifest)", kActive));
    return;
  }
  const auto set = dpi.set_process_context(DpiAwarenessContext::PerMonitorAwareV2);
  if (set || set.error().code == 0) {
    const auto name = dpi_awareness_name(dpi.thread_context());
    if (name == "PerMonitorV2") {
      log.info(kActive);
    } else {
      log.warn(fmt::format("[inject] effective DPI awareness is {} (expected PerMonitorV2) — monitor coordinates may "
                           "be DPI-virtualised on mixed-DPI displays",
                           name));
    }
    return;
  }
  if (dpi.thread_context() != DpiAwarenessContext::PerMonitorAwareV2) {
    (void)dpi.set_process_context(DpiAwarenessContext::PerMonitorAware); // the older form, where V2 is missing
  }
  const auto name = dpi_awareness_name(dpi.thread_context());
  if (name == "PerMonitorV2") {
    log.info(kActive);
  } else {
    log.warn(fmt::format("[inject] SetProcessDpiAwarenessContext(PerMonitorV2) failed ({}); effective DPI awareness "
                         "is {} — monitor coordinates may be DPI-virtualised and pen/mouse mapping may land offset on "
                         "mixed-DPI displays",
                         set.error().text, name));
  }
}

} // namespace tessaline::injector
