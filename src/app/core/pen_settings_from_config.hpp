#pragma once

#include <string_view>

#include "app/config/config.hpp"
#include "injector/pen_planner.hpp"

namespace tessaline::core {

// The Pencil action a configured name stands for; an unknown name (names are exact and case-sensitive) falls back
// with the warning "[config] unknown action '<name>' — falling back to <fallback>".
config::PencilAction pencil_action_or(std::string_view name, config::PencilAction fallback);

// What the pen planner takes from the configuration: the squeeze and double-tap actions (falling back to
// RightClick and ToggleEraser) and the pressure gamma, 1.0 when not finite, else within [0.5, 2.0].
injector::PenSettings pen_settings_from_config(const config::Config& config);

} // namespace tessaline::core
