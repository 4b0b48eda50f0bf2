#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/bin/settings/backend_state.hpp"
#include "injector/display_entry.hpp"
#include "support/result.hpp"

namespace tessaline::settings_app {

// The page's edits of the configuration and of what lives beside it. Each is complete when it returns; a failure
// leaves the saved configuration and the view as they were.

// The entry of the window's display list with identifier `id`, when a fresh enumeration still has it unchanged and
// its profile key is confirmed against config.toml; nothing otherwise.
std::optional<injector::DisplayEntry> resolve_display(const BackendState& state, const BackendServices& services,
                                                      std::string_view id);

// The page's "set" of one key. A saved change becomes the saved configuration and the view, and the receiver is
// told; "login" changes the launch-at-sign-in registration instead. Payloads that do not fit change nothing.
Result<void> set_page_setting(BackendState& state, const BackendServices& services, const nlohmann::json& payload);

// The mapping editor's "crop": the region drag saved when its display is still there unchanged, else only the
// displays and the configuration read again. The receiver's watcher sees the file change, so it is not told.
Result<void> crop_region(BackendState& state, const BackendServices& services, const nlohmann::json& payload);

// Reads the registration: the switch follows it, a failure becomes the login error.
void refresh_login_state(BackendState& state, const BackendServices& services);

// The Pencil pane's save: refused (false) while the shortcuts could not be loaded, for a revision other than the
// window's, a record that does not read, or one the store refuses (logged). A save raises the revision.
bool save_pencil_shortcuts(BackendState& state, const BackendServices& services, const nlohmann::json& payload);

} // namespace tessaline::settings_app
