#include "app/core/pen_settings_from_config.hpp"

#include <algorithm>
#include <cmath>

#include <spdlog/spdlog.h>

#include "app/config/normalize.hpp"

namespace tessaline::core {

config::PencilAction pencil_action_or(std::string_view name, config::PencilAction fallback) {
  if (auto action = config::parse_pencil_action(name))
    return *action;
  spdlog::warn("[config] unknown action '{}' \u2014 falling back to {}", name, config::config_name(fallback));
  return fallback;
}

injector::PenSettings pen_settings_from_config(const config::Config& config) {
  injector::PenSettings settings;
  settings.squeeze_action =
      static_cast<std::uint8_t>(pencil_action_or(config.squeeze_action, config::PencilAction::RightClick));
  settings.double_tap_action =
      static_cast<std::uint8_t>(pencil_action_or(config.double_tap_action, config::PencilAction::ToggleEraser));
  settings.gamma = std::isfinite(config.gamma) ? std::clamp(config.gamma, 0.5F, 2.0F) : 1.0F;
  return settings;
}

} // namespace tessaline::core
