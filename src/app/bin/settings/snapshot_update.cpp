/*
 * Writes the update state in two forms for the page: a detailed object and an older one of phase,
 * value and action. Both visit the same variant with one handler per alternative, so an
 * alternative added without a handler in both places does not compile. Neither changes the state.
 */
#include "app/bin/settings/state_snapshot.hpp"
#include "support/overloaded.hpp"

namespace tessaline::settings_app {
namespace {

using nlohmann::json;

// Downloading does not count as busy, so a check stays allowed during a download.
bool busy(const SettingsUpdateState& state) {
  return std::holds_alternative<UpdateChecking>(state) || std::holds_alternative<UpdateInstalling>(state);
}

} // namespace

json snapshot_update_state(const SettingsUpdateState& state, std::optional<int> download_progress,
                           bool automatic_checks, bool in_app_updates) {
  // Version and progress start as null, and the handlers below fill them only where the state has
  // a value; the two members are therefore present in every state.
  json update{{"supported", in_app_updates},
              {"canCheckForUpdates", in_app_updates && !busy(state)},
              {"automaticallyChecks", automatic_checks},
              {"availableVersion", nullptr},
              {"downloadProgress", nullptr}};
  std::visit(Overloaded{
                 [&](const UpdateIdle&) { update["status"] = "idle"; },
                 [&](const UpdateChecking&) { update["status"] = "checking"; },
                 [&](const UpdateUpToDate&) { update["status"] = "upToDate"; },
                 [&](const UpdateAvailable& available) {
                   update["status"] = "available";
                   update["availableVersion"] = available.version;
                 },
                 [&](const UpdateDownloading& downloading) {
                   update["status"] = "downloading";
                   update["availableVersion"] = downloading.version;
                   // Turns a percentage into a fraction, 45 into 0.45. Without a known progress
                   // the member stays null.
                   if (download_progress)
                     update["downloadProgress"] = static_cast<double>(*download_progress) / 100.0;
                 },
                 [&](const UpdateReadyToInstall& ready) {
                   update["status"] = "readyToInstall";
                   // Without a staged update the version stays null, though the status still says
                   // it is ready.
                   if (ready.staged)
                     update["availableVersion"] = ready.staged->candidate.manifest.version;
                 },
                 [&](const UpdateInstalling&) {
                   // Installing shares the status "checking"; the extra installing member, present
                   // only here, tells the two apart.
                   update["status"] = "checking";
                   update["installing"] = true;
                 },
                 [&](const UpdateFailed& failed) {
                   // The errorMessage member exists only in this state, so a reader must not
                   // expect it elsewhere.
                   update["status"] = "error";
                   update["errorMessage"] = failed.message;
                 },
             },
             state);
  return update;
}

// Downloading and ready to install share the phase "progress" and differ only in the action,
// cancel or install. The value carries the version for an available update and the message for a
// failure; otherwise it is empty.
json snapshot_update_legacy(const SettingsUpdateState& state) {
  auto form = [](std::string_view phase, std::string value, json action) {
    return json{{"phase", phase}, {"value", std::move(value)}, {"windowsAction", std::move(action)}};
  };
  return std::visit(
      Overloaded{
          [&](const UpdateIdle&) { return form("idle", "", nullptr); },
          [&](const UpdateChecking&) { return form("checking", "", nullptr); },
          [&](const UpdateUpToDate&) { return form("current", "", nullptr); },
          [&](const UpdateAvailable& available) { return form("available", available.version, "download"); },
          [&](const UpdateDownloading&) { return form("progress", "", "cancel"); },
          [&](const UpdateReadyToInstall&) { return form("progress", "", "install"); },
          [&](const UpdateInstalling&) { return form("installing", "", nullptr); },
          [&](const UpdateFailed& failed) { return form("failed", failed.message, nullptr); },
      },
      state);
}

} // namespace tessaline::settings_app
