#include "app/config/config.hpp"

namespace tessaline::config {

std::string_view config_name(PencilAction action) {
  return pencil_action_config_names.at(static_cast<std::size_t>(action));
}

std::string_view shortcut_name(PencilAction action) {
  return pencil_action_shortcut_names.at(static_cast<std::size_t>(action));
}

std::string_view stored_name(PencilMapping mapping) {
  return mapping == PencilMapping::Relative ? "Relative" : "Absolute";
}

std::string_view stored_name(MappingMode mode) {
  switch (mode) {
  case MappingMode::full:
    return "full";
  case MappingMode::match_aspect:
    return "match_aspect";
  case MappingMode::custom:
    return "custom";
  }
  return "full";
}

std::optional<MappingMode> mapping_mode_from_name(std::string_view name) {
  for (MappingMode mode : {MappingMode::full, MappingMode::match_aspect, MappingMode::custom}) {
    if (stored_name(mode) == name)
      return mode;
  }
  return std::nullopt;
}

// The member initialisers of Config are the defaults; keeping them in one place means a new field
// cannot get one default in the record and another here.
Config default_config() { return Config{}; }

} // namespace tessaline::config
