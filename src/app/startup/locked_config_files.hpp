#pragma once

#include <memory>

#include "app/core/display_profile_steps.hpp"

namespace tessaline::startup {

// config.toml edits through the configuration's locked members.
std::unique_ptr<core::ConfigFiles> locked_config_files();

} // namespace tessaline::startup
