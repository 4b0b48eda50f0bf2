#pragma once

#include <memory>

#include <spdlog/logger.h>

#include "app/logging/start_logging.hpp"

namespace tessaline::settings_app {

inline constexpr const char* settings_log_target = "tessaline_settings";

// The settings program's logger, on standard error only and installed as the default one: lines carry the target
// "tessaline_settings"; TESSALINE_LOG filters them, and only errors pass when it is unset.
std::shared_ptr<spdlog::logger> start_settings_logging();

// A logger on the same output for shared code that logs lines of its own: each line begins with "[settings] ".
std::shared_ptr<spdlog::logger> settings_prefixed_logger();

} // namespace tessaline::settings_app
