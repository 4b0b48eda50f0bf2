#pragma once

#include <optional>
#include <string>

#include "app/bin/settings/backend_state.hpp"

namespace tessaline::settings_app {

// The state at start: the configuration and the shortcuts (the defaults when the shortcut file cannot be read,
// which is then left alone and not saved over), the displays, and the receiver's status when it is fresh.
BackendState init_backend(const BackendServices& services);

// Takes a new status reading (none: the receiver is gone or its status is stale). Reloads config.toml, follows the
// iPad's outline and the receiver's published update, and settles a waiting forget request. A text to show the
// user: the receiver's forget error, or that it never answered.
std::optional<std::string> apply_status(BackendState& state, const BackendServices& services,
                                        std::optional<settings::SettingsStatusSnapshot> record);

// The config view anew from the saved configuration, for the current displays and the iPad's surface.
void rebuild_config_view(BackendState& state);
// The desktop's displays read again.
void refresh_displays(BackendState& state, const BackendServices& services);

// The outline of the iPad the status describes; nothing when it says nothing about the iPad.
std::optional<TabletGeometry> tablet_geometry_from_status(const settings::SettingsStatusSnapshot& status);

} // namespace tessaline::settings_app
