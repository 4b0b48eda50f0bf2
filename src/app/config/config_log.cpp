#include "app/config/config_log.hpp"

#include <spdlog/spdlog.h>

namespace tessaline::config {

void log_config_warning(std::string_view message) { spdlog::warn("{}", message); }

} // namespace tessaline::config
