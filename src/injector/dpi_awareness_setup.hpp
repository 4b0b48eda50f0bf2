#pragma once

#include <string_view>

#include <spdlog/logger.h>

#include "platform/dpi_awareness.hpp"

namespace tessaline::injector {

// The name our log lines give an awareness context: "PerMonitorV2", "PerMonitorV1", "SystemAware", "Unaware"
// or "Unknown".
std::string_view dpi_awareness_name(platform::DpiAwarenessContext context);

// Makes the process per-monitor DPI aware (version 2) so that desktop coordinates are physical pixels on every
// monitor, and logs the awareness in effect. Called once at start-up before any window or display is read; the
// receiver goes on whatever the outcome.
void set_dpi_awareness(platform::DpiAwareness& dpi, spdlog::logger& log);

} // namespace tessaline::injector
