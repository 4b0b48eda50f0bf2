#include "app/bin/settings/settings_logging.hpp"

#include <cstdlib>

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace tessaline::settings_app {
namespace {

constexpr const char* time_pattern = "%Y-%m-%dT%H:%M:%S.%fZ %l %n ";

std::shared_ptr<spdlog::logger> make_logger(const char* prefix) {
  const auto environment = logging::log_environment_from_process();
  const auto mode = environment.style == "always"  ? spdlog::color_mode::always
                    : environment.style == "never" ? spdlog::color_mode::never
                                                   : spdlog::color_mode::automatic;
  auto logger = std::make_shared<spdlog::logger>(settings_log_target,
                                                 std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode));
  logger->set_pattern(std::string(time_pattern) + prefix + "%v", spdlog::pattern_time_type::utc);
  return logger;
}

std::string settings_filter() {
  const char* filter = std::getenv(logging::log_filter_variable);
  return filter != nullptr && *filter != '\0' ? std::string(filter) : std::string("error");
}

} // namespace

std::shared_ptr<spdlog::logger> start_settings_logging() {
  auto logger = make_logger("");
  spdlog::drop(settings_log_target);
  spdlog::set_default_logger(logger);
  spdlog::cfg::helpers::load_levels(settings_filter());
  return logger;
}

std::shared_ptr<spdlog::logger> settings_prefixed_logger() {
  auto logger = make_logger("[settings] ");
  logger->set_level(spdlog::default_logger()->level());
  return logger;
}

} // namespace tessaline::settings_app
