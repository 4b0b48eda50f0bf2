#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/bin/settings/backend_state.hpp"
#include "app/bin/settings/tablet_geometry.hpp"
#include "app/config/config.hpp"
#include "app/records/pencil_shortcuts.hpp"
#include "app/settings/connection_issue.hpp"
#include "app/settings/status_snapshot.hpp"
#include "injector/display_entry.hpp"
#include "support/result.hpp"

namespace tessaline::settings_app {

// The one object through which the window tells its page what to show. Every object is written with its members in
// ascending byte order (nlohmann::json keeps them so), so two equal states give the same text; a float that is not
// finite is null. Building reads nothing, writes nothing and keeps nothing.

// The process-wide values a snapshot depends on besides the backend state.
struct SnapshotContext {
  bool in_app_updates = false;
  bool chinese = false;
  // The page's stand-in for a device identifier under one connection revision.
  std::function<std::string(std::uint64_t connection_revision, std::string_view identifier)> device_token;
};

// The program's own: the process's in-app-update flag, its interface language and its device tokens.
SnapshotContext process_snapshot_context();

// The whole snapshot but `windowMaximized`, which the UI loop adds.
nlohmann::json build_state_snapshot(const BackendState& state, const SnapshotContext& context);

// The constant and start-up members, from `version` to `activationAccess`.
nlohmann::json snapshot_general(const std::vector<std::string>& preferred_languages,
                                const nlohmann::json& system_settings, const TabletGeometry& geometry);

struct PencilSettingsView {
  const records::Shortcuts& shortcuts;
  std::uint64_t revision = 0;
  bool load_failed = false;
};

nlohmann::json snapshot_settings(const config::Config& view, std::span<const injector::DisplayEntry> displays,
                                 std::optional<std::size_t> selected_index, const PencilSettingsView& pencil,
                                 bool launch_at_sign_in);

// One entry per display, in list order.
nlohmann::json snapshot_displays(std::span<const injector::DisplayEntry> displays, bool chinese);

// The connection object with the devices' real identifiers; the tokens are put in by build_state_snapshot.
nlohmann::json snapshot_connection(const std::optional<settings::SettingsStatusSnapshot>& status,
                                   const config::Config& view, std::optional<std::uint64_t> dismissed_issue,
                                   bool forget_notice);

// The issue the status shows, with the kind of error it was sorted as; nothing while connected, pairing or
// handshaking, or when nothing went wrong.
std::optional<std::pair<std::string, settings::ConnectionIssue>>
connection_issue(const settings::SettingsStatusSnapshot& status);

// `updateState` and its older form `update`.
nlohmann::json snapshot_update_state(const SettingsUpdateState& state, std::optional<int> download_progress,
                                     bool automatic_checks, bool in_app_updates);
nlohmann::json snapshot_update_legacy(const SettingsUpdateState& state);

// The host's capabilities, fixed for the window's life.
nlohmann::json snapshot_system_settings(bool in_app_updates);

// The first list, then each name of the second not in it yet (ASCII letters compared without regard to case); a
// source that failed adds nothing.
std::vector<std::string> merge_preferred_languages(const Result<std::vector<std::string>>& runtime_languages,
                                                   const Result<std::vector<std::string>>& interface_languages);
// The merge of the system's two sources.
std::vector<std::string> preferred_ui_languages();

// A number for the page: null unless finite.
nlohmann::json finite_or_null(double value);

} // namespace tessaline::settings_app
