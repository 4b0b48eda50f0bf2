/*
 * Turns an action name and JSON payload from the settings page into a command for the receiver, a
 * change of BackendState, an opened link, a diagnostics report or a hand-over to the update
 * dialog. handle_page_action sorts by name: the device and receiver actions need a status and are
 * checked against it first, while the rest also work without one. A request that no longer fits
 * the status ends as an empty success; errors come from a service or a save that failed. Most
 * receiver commands carry the connection revision they were checked against.
 */
#include "app/bin/settings/backend_actions.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "app/bin/settings/backend_edits.hpp"
#include "app/settings/external_links.hpp"
#include "app/settings/status_queries.hpp"

namespace tessaline::settings_app {

namespace {

using settings::SettingsStatusSnapshot;
namespace command = records::command;

// A missing or non-string id becomes the empty string. That matches no token and no revision text,
// so the actions that compare against those simply do nothing.
std::string payload_id(const nlohmann::json& payload) {
  if (!payload.is_object())
    return {};
  auto id = payload.find("id");
  if (id == payload.end() || !id->is_string())
    return {};
  return id->get<std::string>();
}

// Success with no diagnostics and no update dialog. It stands for a finished action as well as a
// refused one, so the caller cannot tell the two apart.
Result<ActionOutcome> nothing() { return ActionOutcome{}; }

// Drops the request time and passes on just the error. A forget needs that time for its tracking,
// so it goes through send_tracked_forget instead.
Result<ActionOutcome> written(const Result<records::RequestTime>& result) {
  if (!result)
    return std::unexpected(result.error());
  return ActionOutcome{};
}

// An edit that ignored its payload also arrives here as success, so the user sees an error only
// when something really failed.
Result<ActionOutcome> written_edit(const Result<void>& result) {
  if (!result)
    return std::unexpected(result.error());
  return ActionOutcome{};
}

// One wireless iPad in the discovered list is enough to refuse: two wired ones pass, one wired and
// one wireless do not. An empty list passes. The state names are checked as well as the attempt
// id, because either may be the one that shows a pairing under way.
bool refresh_allowed(const SettingsStatusSnapshot& status) {
  return !status.connected && !status.usb_probing && !status.pending_device && !status.pairing_attempt_id &&
         std::ranges::all_of(status.discovered_devices, [](const auto& device) { return device.wired; }) &&
         status.state != "pairing" && status.state != "handshaking";
}

// The id must equal the attempt in the current status, so an answer to an earlier attempt is
// dropped instead of being applied to the present one.
bool pairing_answer_allowed(const SettingsStatusSnapshot& status, std::string_view id, bool confirm) {
  if (!status.pairing_attempt_id || *status.pairing_attempt_id != id)
    return false;
  // Once confirmed on Windows, a second confirm is refused and a cancel passes only with an id of
  // 64 characters. Before that, both answers pass whatever the length of the id.
  if (status.pairing_confirmed_on_windows)
    return !confirm && id.size() == 64;
  return true;
}

// The fixed link of an opener action, or nothing for any other action.
std::optional<std::string> opener_link(std::string_view action, const BackendServices& services) {
  if (action == "website")
    return std::string(settings::product_website_link());
  if (action == "privacy")
    return std::string(settings::privacy_link());
  if (action == "support")
    return services.support_link();
  // Without in-app updates this button leads to the product website instead of the latest release.
  if (action == "releases")
    return std::string(services.in_app_updates_available() ? settings::latest_release_link()
                                                           : settings::product_website_link());
  if (action == "appleDevices")
    return std::string(settings::apple_devices_store_link());
  if (action == "firewall")
    return std::string(settings::firewall_link);
  if (action == "mobileHotspot")
    return std::string(settings::mobile_hotspot_link);
  if (action == "bluetooth" || action == "bluetoothPrivacy")
    return std::string(settings::bluetooth_link);
  if (action == "loginItems")
    return std::string(settings::startup_apps_link);
  // Tells handle_page_action that the name is no opener. The page supplies just a name, so it
  // cannot have an address of its own opened.
  return std::nullopt;
}

// Both a failed report and a failed clipboard write are returned as errors; compare
// export_diagnostics, where a failed write is an ordinary outcome.
Result<ActionOutcome> copy_diagnostics(const BackendState& state, const BackendServices& services,
                                       std::optional<std::uint64_t> owner) {
  auto report = services.diagnostics_report(state);
  if (!report)
    return std::unexpected(report.error());
  if (auto copied = services.copy_to_clipboard(owner, *report); !copied)
    return std::unexpected(copied.error());
  return ActionOutcome{nlohmann::json{{"result", "copied"}}};
}

Result<ActionOutcome> export_diagnostics(const BackendState& state, const BackendServices& services,
                                         std::optional<std::uint64_t> owner) {
  // The path is asked for before the report is built, so a cancelled dialog costs no report.
  auto path = services.choose_export_path(owner);
  if (!path)
    return std::unexpected(path.error());
  // Two levels: the Result says whether the dialog worked, the optional inside it whether a path
  // was chosen. No choice is not an error.
  if (!*path)
    return nothing();
  auto report = services.diagnostics_report(state);
  if (!report)
    return std::unexpected(report.error());
  // A failed write comes back as diagnostics with its message, not as an error, so the snapshot
  // still follows.
  if (auto saved = services.write_file(**path, *report); !saved)
    return ActionOutcome{nlohmann::json{{"result", "exportError"}, {"detail", saved.error().message}}};
  return nothing();
}

// The actions that name an iPad by its token.
Result<ActionOutcome> device_action(BackendState& state, const BackendServices& services, std::string_view action,
                                    const std::string& token) {
  // Needs a status; handle_page_action returns before this call when there is none.
  const auto& status = *state.status;
  auto id = find_device_by_token(status, token, services);
  if (!id)
    return nothing();
  if (action == "pair" || action == "reconnect") {
    if (!settings::find_status_device(status, *id, action == "pair"))
      return nothing();
    // The dismissed issue is forgotten only once the command is written, so a failed write leaves
    // the page as it was.
    auto result = services.write_command_and_notify(command::SelectForRevision{*id, status.connection_revision});
    if (result)
      state.dismissed_issue.reset();
    return written(result);
  }
  if (action == "cancelPending") {
    // An empty pending_device compares unequal to any id, so this also stops a cancel when no iPad
    // is pending.
    if (status.connected || status.pending_device != *id)
      return nothing();
    return written(services.write_command_and_notify(command::CancelPending{*id, status.connection_revision}));
  }
  // forget
  if (!can_forget_device(status, *id))
    return nothing();
  if (auto sent = send_tracked_forget(state, services, command::ForgetDevice{*id}); !sent)
    return std::unexpected(sent.error());
  return nothing();
}

// The actions on the receiver's current state; the caller made sure there is one.
Result<ActionOutcome> receiver_action(BackendState& state, const BackendServices& services, std::string_view action,
                                      const std::string& id) {
  const auto& status = *state.status;
  // For forgetConnected and disconnect the page sends the revision as text in `id`. With revision
  // 7 only "7" passes; once the connection moves on to 8, a late click on the old page does
  // nothing and cannot hit the new connection.
  const std::string revision = std::to_string(status.connection_revision);
  if (action == "forgetConnected") {
    // A cable connection is refused here. can_forget_device is the counterpart: while connected,
    // it allows a forget by token only over USB.
    if (!status.connected || id != revision || (status.transport != "Bluetooth" && status.transport != "Wi-Fi"))
      return nothing();
    if (auto sent = send_tracked_forget(state, services, command::ForgetForRevision{status.connection_revision}); !sent)
      return std::unexpected(sent.error());
    return nothing();
  }
  if (action == "disconnect") {
    if (!status.connected || id != revision)
      return nothing();
    auto result = services.write_command_and_notify(command::DisconnectForRevision{status.connection_revision});
    if (result)
      state.forget_notice = false;
    return written(result);
  }
  if (action == "confirm" || action == "cancel") {
    // Here `id` is the pairing attempt, not the revision, and the command carries it in place of a
    // revision.
    const bool confirm = action == "confirm";
    if (!pairing_answer_allowed(status, id, confirm))
      return nothing();
    if (confirm)
      return written(services.write_command_and_notify(command::ConfirmPairingForAttempt{id}));
    return written(services.write_command_and_notify(command::CancelPairingForAttempt{id}));
  }
  if (action == "retry") {
    // Sent whatever `id` holds; the revision in the command is the one from the current status.
    auto result = services.write_command_and_notify(command::RetryTransportsForRevision{status.connection_revision});
    if (result)
      state.dismissed_issue.reset();
    return written(result);
  }
  if (action == "refreshDiscovery") {
    if (!refresh_allowed(status))
      return nothing();
    return written(services.write_command_and_notify(command::RefreshDiscoveryForRevision{status.connection_revision}));
  }
  return nothing();
}

// device_action treats whatever is not matched earlier as a forget, so a name added here without a
// branch of its own there would forget the iPad.
constexpr std::string_view device_actions[] = {"pair", "reconnect", "cancelPending", "forget"};
// A name added here without a branch in receiver_action does nothing.
constexpr std::string_view receiver_actions[] = {"forgetConnected", "disconnect", "confirm",
                                                 "cancel",          "retry",      "refreshDiscovery"};

bool one_of(std::string_view action, std::span<const std::string_view> actions) {
  return std::ranges::find(actions, action) != actions.end();
}

} // namespace

std::optional<std::string> find_device_by_token(const SettingsStatusSnapshot& status, std::string_view token,
                                                const BackendServices& services) {
  if (token.empty())
    return std::nullopt;
  // No table of tokens is kept: each candidate's token is computed anew from the current revision
  // and compared.
  auto matches = [&](std::string_view id) { return services.device_token(status.connection_revision, id) == token; };
  for (const auto* list : {&status.discovered_devices, &status.paired_devices})
    for (const auto& device : *list)
      if (matches(device.id))
        return device.id;
  // The pending iPad is tried separately because it need not be in either list.
  if (status.pending_device && matches(*status.pending_device))
    return status.pending_device;
  return std::nullopt;
}

bool can_forget_device(const SettingsStatusSnapshot& status, std::string_view id) {
  if (status.pending_device == id)
    return false;
  if (status.connected && status.transport != "USB")
    return false;
  // Example: connected over Wi-Fi, every id has been refused by now; connected over USB, a paired
  // id that is not pending gets true.
  return std::ranges::any_of(status.paired_devices, [&](const auto& device) { return device.id == id; });
}

Result<void> send_tracked_forget(BackendState& state, const BackendServices& services,
                                 records::ControlCommand command) {
  // Reported as success, so a second click while a forget is waiting shows no error.
  if (state.pending_forget)
    return {};
  auto written = services.write_command(std::move(command));
  if (!written)
    return std::unexpected(written.error());
  // Recorded only after the write succeeded, so a failed one leaves the way open for another try.
  // The steady clock is kept beside the request time because changes to the system clock do not
  // move it.
  state.pending_forget = PendingForget{*written, services.clock->steady_now()};
  state.forget_notice = false;
  state.dismissed_issue.reset();
  return {};
}

Result<ActionOutcome> handle_page_action(BackendState& state, const BackendServices& services, std::string_view action,
                                         const nlohmann::json& payload, std::optional<std::uint64_t> owner) {
  const std::string id = payload_id(payload);
  if (one_of(action, device_actions)) {
    if (!state.status)
      return nothing();
    return device_action(state, services, action, id);
  }
  if (one_of(action, receiver_actions)) {
    if (!state.status)
      return nothing();
    return receiver_action(state, services, action, id);
  }
  if (action == "set")
    return written_edit(set_page_setting(state, services, payload));
  if (action == "crop")
    return written_edit(crop_region(state, services, payload));
  // Carries no revision, so it works before any status has arrived.
  if (action == "rescan")
    return written(services.write_command_and_notify(command::Rescan{}));
  if (action == "dismissIssue") {
    // Stores the revision whose issue was dismissed, not a plain flag. With no status there is
    // nothing to tie it to, and the value is cleared.
    state.dismissed_issue = state.status ? std::optional(state.status->connection_revision) : std::nullopt;
    return nothing();
  }
  if (action == "dismissForget") {
    state.forget_notice = false;
    return nothing();
  }
  if (action == "copy")
    return copy_diagnostics(state, services, owner);
  if (action == "export")
    return export_diagnostics(state, services, owner);
  if (action == "check")
    return ActionOutcome{std::nullopt, true};
  // The dialog opens only if an update is available or ready to install; in any other state the
  // click is an empty success.
  if (action == "installUpdate") {
    const bool ready = std::holds_alternative<UpdateAvailable>(state.update_state) ||
                       std::holds_alternative<UpdateReadyToInstall>(state.update_state);
    return ActionOutcome{std::nullopt, ready};
  }
  if (action == "cancelUpdate")
    return ActionOutcome{std::nullopt, std::holds_alternative<UpdateDownloading>(state.update_state)};
  // Tried last: a name that is no opener either falls through and does nothing.
  if (auto link = opener_link(action, services)) {
    if (auto opened = services.open_link(*link); !opened)
      return std::unexpected(opened.error());
    return nothing();
  }
  return nothing();
}

} // namespace tessaline::settings_app
