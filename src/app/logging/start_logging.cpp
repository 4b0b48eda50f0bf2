#include "app/logging/start_logging.hpp"

#include <cstdlib>

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "app/logging/log_file.hpp"
#include "app/logging/log_file_sink.hpp"

namespace tessaline::logging {
namespace {

spdlog::color_mode color_mode_from(const std::string& style) {
  if (style == "always")
    return spdlog::color_mode::always;
  if (style == "never")
    return spdlog::color_mode::never;
  return spdlog::color_mode::automatic;
}

} // namespace

LogEnvironment log_environment_from_process() {
  LogEnvironment environment;
  if (const char* filter = std::getenv(log_filter_variable); filter != nullptr && *filter != '\0') {
    environment.filter = filter;
  }
  if (const char* style = std::getenv(log_style_variable); style != nullptr)
    environment.style = style;
  return environment;
}

std::shared_ptr<spdlog::logger> start_logging(const LogEnvironment& environment,
                                              const std::optional<std::filesystem::path>& log_path,
                                              const Clock& clock) {
  spdlog::sink_ptr sink;
  if (log_path) {
    auto file = open_log_file(*log_path, clock);
    if (file) {
      sink = std::make_shared<LogFileSink>(std::move(*file));
    } else {
      report_logging_problem("cannot open log; using stderr", file.error().message);
    }
  }
  if (!sink)
    sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(color_mode_from(environment.style));
  auto logger = std::make_shared<spdlog::logger>("tessaline", std::move(sink));
  logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %l %v", spdlog::pattern_time_type::utc);
  spdlog::drop("tessaline");
  spdlog::set_default_logger(logger);
  spdlog::cfg::helpers::load_levels(environment.filter);
  return logger;
}

} // namespace tessaline::logging
