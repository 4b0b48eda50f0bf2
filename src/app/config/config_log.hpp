#pragma once

#include <string_view>

namespace tessaline::config {

// Configuration repairs and lenient readings are reported at warning level; the text carries its
// own "[config]" tag. Goes to the process's default logger.
void log_config_warning(std::string_view message);

} // namespace tessaline::config
