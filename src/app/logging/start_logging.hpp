#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <spdlog/logger.h>

#include "support/clock.hpp"

namespace tessaline::logging {

// The level filter, in spdlog's directive syntax ("debug", "warn,tessaline=trace"), default "info".
inline constexpr const char* log_filter_variable = "TESSALINE_LOG";
// Colours of standard-error output: "always", "never", anything else automatic.
inline constexpr const char* log_style_variable = "TESSALINE_LOG_STYLE";

struct LogEnvironment {
  std::string filter = "info";
  std::string style;
};

LogEnvironment log_environment_from_process();

// Builds the receiver's logger and installs it as the default one. With a log path the LogFile becomes the only
// output; when it cannot be opened the problem is reported ("cannot open log; using stderr") and the standard
// error stream is used, as it is without a log path.
std::shared_ptr<spdlog::logger> start_logging(const LogEnvironment& environment,
                                              const std::optional<std::filesystem::path>& log_path,
                                              const Clock& clock = system_clock());

} // namespace tessaline::logging
