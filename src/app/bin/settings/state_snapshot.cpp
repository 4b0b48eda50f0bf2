/*
 * Assembles the whole page snapshot from the backend state by calling the builders of the separate
 * parts and joining their results under one root object. It replaces device identifiers by tokens
 * and adds the USB driver hint, both of which need the live status and the context.
 */
#include "app/bin/settings/state_snapshot.hpp"

#include "app/bin/settings/device_token.hpp"
#include "app/records/native_language.hpp"
#include "app/settings/display_edits.hpp"
#include "app/update/update_staging.hpp"
#include "platform/install_facts.hpp"

namespace tessaline::settings_app {

using nlohmann::json;

SnapshotContext process_snapshot_context() {
  // Worked out on the first call and kept, so later changes to the installation facts go unseen;
  // the language is asked for on each call.
  static const bool in_app_updates = [] {
    const auto facts = platform::make_install_facts();
    return update::in_app_updates_available(*facts);
  }();
  SnapshotContext context;
  context.in_app_updates = in_app_updates;
  context.chinese = records::ui_language_is_chinese();
  context.device_token = [](std::uint64_t revision, std::string_view id) { return device_token(revision, id); };
  return context;
}

json build_state_snapshot(const BackendState& state, const SnapshotContext& context) {
  // Comes first because its object is the root to which the other members are added.
  json snapshot = snapshot_general(state.preferred_languages, state.system_settings, state.tablet_geometry);
  json connection = snapshot_connection(state.status, state.config_view, state.dismissed_issue, state.forget_notice);
  if (state.status) {
    for (auto& device : connection["devices"]) {
      // Calling an empty std::function would throw, so without a token maker the identifiers stay
      // as they are.
      if (device["id"].is_string() && context.device_token)
        device["id"] = context.device_token(state.status->connection_revision, device["id"].get<std::string>());
    }
    // Worked out again because the connection object holds only the issue's name, not the kind
    // needed below.
    const auto issue = connection_issue(*state.status);
    // Testing the written issue as well keeps the hint away once the issue is dismissed, as it is
    // null by then.
    if (connection["issue"] == "usbError" && issue && issue->second == settings::ConnectionIssue::UsbPrerequisite)
      snapshot[settings::usb_driver_hint_key] =
          context.chinese ? settings::usb_driver_hint_chinese : settings::usb_driver_hint_english;
  }
  const auto selected = settings::selected_display_index(state.config_view, state.displays);
  const PencilSettingsView pencil{state.pencil_shortcuts, state.pencil_revision, state.pencil_load_failed};
  json update_state = snapshot_update_state(state.update_state, state.download_progress,
                                            state.config_view.automatic_update_checks, context.in_app_updates);
  snapshot["settings"] =
      snapshot_settings(state.config_view, state.displays, selected, pencil, state.launch_at_sign_in);
  snapshot["displays"] = snapshot_displays(state.displays, context.chinese);
  snapshot["loginBusy"] = false;
  snapshot["loginApproval"] = false;
  snapshot["loginError"] = state.login_error ? json(*state.login_error) : json(nullptr);
  snapshot["update"] = snapshot_update_legacy(state.update_state);
  // Must be read before update_state is moved from on the next line.
  snapshot["canCheck"] = update_state["canCheckForUpdates"];
  snapshot["updateState"] = std::move(update_state);
  snapshot["connection"] = std::move(connection);
  return snapshot;
}

} // namespace tessaline::settings_app
