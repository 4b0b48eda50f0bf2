#include "app/bin/settings/backend_status.hpp"

#include <utility>

#include <fmt/format.h>

#include "app/bin/settings/backend_edits.hpp"
#include "app/bin/settings/state_snapshot.hpp"
#include "app/config/display_profiles.hpp"

namespace tessaline::settings_app {

namespace {

std::optional<config::SurfaceSize> surface_of(const std::optional<settings::SettingsStatusSnapshot>& status) {
  if (!status || !status->surface_size)
    return std::nullopt;
  return config::SurfaceSize{status->surface_size->width, status->surface_size->height};
}

// The receiver's update result follows into the window's own flow only while that flow is not busy with its own.
void follow_published_update(BackendState& state, const std::optional<records::PublishedUpdateState>& published) {
  if (published == state.published_update)
    return;
  state.published_update = published;
  const bool following = std::holds_alternative<UpdateIdle>(state.update_state) ||
                         std::holds_alternative<UpdateUpToDate>(state.update_state) ||
                         std::holds_alternative<UpdateAvailable>(state.update_state);
  if (!following || !published)
    return;
  if (const auto* available = std::get_if<records::AvailableUpdateState>(&published->value))
    state.update_state = UpdateAvailable{available->update.version};
  else
    state.update_state = UpdateUpToDate{};
}

// A text when the waiting forget request is settled with one.
std::optional<std::string> settle_forget(BackendState& state, const BackendServices& services) {
  if (!state.pending_forget)
    return std::nullopt;
  if (state.status && state.status->forget_result &&
      state.status->forget_result->request == state.pending_forget->request) {
    state.pending_forget.reset();
    if (const auto& error = state.status->forget_result->error) {
      state.forget_notice = false;
      return *error;
    }
    state.forget_notice = true;
    return std::nullopt;
  }
  if (services.clock->steady_now() - state.pending_forget->started > forget_confirmation_time) {
    state.pending_forget.reset();
    return std::string(services.forget_unconfirmed_text());
  }
  return std::nullopt;
}

} // namespace

std::optional<TabletGeometry> tablet_geometry_from_status(const settings::SettingsStatusSnapshot& status) {
  std::optional<TabletSurface> surface;
  if (status.surface_size)
    surface = TabletSurface{status.surface_size->width, status.surface_size->height};
  return tablet_geometry_for(status.device_info, surface);
}

void rebuild_config_view(BackendState& state) {
  state.config_view = state.saved_config;
  config::select_display_mapping(state.config_view, state.displays, surface_of(state.status));
}

void refresh_displays(BackendState& state, const BackendServices& services) {
  state.displays = services.list_displays();
  rebuild_config_view(state);
}

std::optional<std::string> apply_status(BackendState& state, const BackendServices& services,
                                        std::optional<settings::SettingsStatusSnapshot> record) {
  if (auto read = services.read_config_locked(); read && *read) {
    state.saved_config = std::move(**read);
    state.config_view = state.saved_config;
  }
  if (record) {
    if (auto geometry = tablet_geometry_from_status(*record))
      state.tablet_geometry = std::move(*geometry);
    follow_published_update(state, record->update_state);
  }
  state.status = std::move(record);
  rebuild_config_view(state);
  return settle_forget(state, services);
}

BackendState init_backend(const BackendServices& services) {
  BackendState state;
  state.saved_config = services.load_config();
  const auto& squeeze = state.saved_config.squeeze_action;
  const auto& double_tap = state.saved_config.double_tap_action;
  if (auto shortcuts = services.load_shortcuts(squeeze, double_tap)) {
    state.pencil_shortcuts = std::move(*shortcuts);
  } else {
    services.warn(fmt::format("[settings] Pencil shortcuts could not be loaded: {}", shortcuts.error().message));
    state.pencil_shortcuts = services.default_shortcuts(squeeze, double_tap);
    state.pencil_load_failed = true;
  }
  state.config_view = state.saved_config;
  state.displays = services.list_displays();
  state.system_settings =
      snapshot_system_settings(services.in_app_updates_available && services.in_app_updates_available());
  if (services.preferred_languages)
    state.preferred_languages = services.preferred_languages();
  (void)apply_status(state, services, services.read_fresh_status());
  refresh_login_state(state, services);
  return state;
}

} // namespace tessaline::settings_app
