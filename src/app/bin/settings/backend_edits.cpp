/*
 * Applies the page's edits: single settings, the crop region, launch at sign-in and the Pencil
 * shortcuts. Payload members are read through helpers that turn a missing or wrong kind of value
 * into nothing, so a payload that does not fit is dropped without an exception. A configuration
 * edit is saved first, then the result replaces saved_config and rebuild_config_view runs on it.
 * Displays named by the page must still be in a freshly read list before an edit may use them.
 */
#include "app/bin/settings/backend_edits.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "app/bin/settings/backend_status.hpp"
#include "app/records/pencil_shortcut_codecs.hpp"
#include "app/settings/config_edits.hpp"
#include "app/settings/page_settings.hpp"
#include "app/settings/region_drag.hpp"

namespace tessaline::settings_app {
namespace {

using nlohmann::json;

inline constexpr std::string_view missing_config_directory = "Missing config directory";

// Keys outside these lengths are none the page knows.
constexpr std::size_t shortest_key = 3;
constexpr std::size_t longest_key = 17;

// Empty until a status with a surface size has arrived, so callers must cope with an unknown
// surface.
std::optional<config::SurfaceSize> surface_of(const BackendState& state) {
  if (!state.status || !state.status->surface_size)
    return std::nullopt;
  return config::SurfaceSize{state.status->surface_size->width, state.status->surface_size->height};
}

// The pointer leads into `payload` and lives no longer than it does. A member that is present but
// null gives a pointer to a JSON null, not nullptr.
const json* member(const json& payload, const char* name) {
  if (!payload.is_object())
    return nullptr;
  auto found = payload.find(name);
  return found == payload.end() ? nullptr : &*found;
}

// A missing member, one of another kind and a real empty string all look the same to the caller.
std::string text_member(const json& payload, const char* name) {
  const auto* value = member(payload, name);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Compares whole entries, not just keys: a display that kept its key but no longer equals the old
// entry counts as gone.
bool present_in(std::span<const injector::DisplayEntry> displays, const injector::DisplayEntry& display) {
  return std::ranges::find(displays, display) != displays.end();
}

void set_login(BackendState& state, const BackendServices& services, const json& value) {
  // get<bool> throws on any other kind, so this check has to come first.
  if (!value.is_boolean())
    return;
  if (auto set = services.set_launch_at_sign_in(value.get<bool>()); !set)
    state.login_error = set.error().message;
  else
    state.login_error.reset();
  // Read back after success and failure alike, so the page shows the real state and not the
  // requested one. A successful read leaves login_error alone, which keeps the message of a failed
  // change.
  refresh_login_state(state, services);
}

// The display a display-bound key edits: the value itself for "display", the payload's `display` for the others.
std::optional<injector::DisplayEntry> display_for_key(const BackendState& state, const BackendServices& services,
                                                      std::string_view key, const json& value,
                                                      const std::string& display) {
  if (key == "display")
    return value.is_string() ? resolve_display(state, services, value.get_ref<const std::string&>()) : std::nullopt;
  // Orientation belongs to a display only under absolute mapping; otherwise it is saved without
  // one.
  if (key == "areaMode" ||
      (key == "orientation" && state.config_view.pencil_mapping == config::PencilMapping::Absolute))
    return resolve_display(state, services, display);
  return std::nullopt;
}

// A revision the page edited: a JSON integer, not below 0.
std::optional<std::uint64_t> revision_of(const json& payload) {
  const auto* revision = member(payload, "revision");
  if (!revision || !revision->is_number_integer())
    return std::nullopt;
  // Taken before the signed read because values above the signed 64-bit maximum, such as
  // 9223372036854775808, would not fit there. A fraction such as 2.0 was already refused above.
  if (revision->is_number_unsigned())
    return revision->get<std::uint64_t>();
  const auto value = revision->get<std::int64_t>();
  if (value < 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

} // namespace

std::optional<injector::DisplayEntry> resolve_display(const BackendState& state, const BackendServices& services,
                                                      std::string_view id) {
  const auto found = std::ranges::find_if(state.displays, [id](const auto& display) { return display.key == id; });
  if (found == state.displays.end())
    return std::nullopt;
  // The known list may be out of date, so the entry must also be in the list as it is now.
  const auto fresh = services.list_displays();
  if (!present_in(fresh, *found))
    return std::nullopt;
  // Records the displays into the observation section and checks the key under the lock where the identifier
  // names its source.
  auto confirmed = settings::confirm_display_key(state.config_view, *found, state.displays);
  // A failed confirmation and a plain no end alike: the caller gets no display, not an error.
  if (!confirmed || !*confirmed)
    return std::nullopt;
  return *found;
}

Result<void> set_page_setting(BackendState& state, const BackendServices& services, const json& payload) {
  const auto* value_member = member(payload, "value");
  // A missing value becomes JSON null and is still passed on; judging it is left to the code for
  // the key.
  const json value = value_member ? *value_member : json();
  const std::string key = text_member(payload, "key");
  // Both ends are allowed: lengths 3 and 17 pass. A missing key reads as empty, has length 0 and
  // stops here.
  if (key.size() < shortest_key || key.size() > longest_key)
    return {};
  // This goes through the launch-at-sign-in service, not the saved configuration. A failure lands
  // in state.login_error, so the call itself succeeds.
  if (key == "login") {
    set_login(state, services, value);
    return {};
  }
  // Must outlive the save below, because the context holds a pointer to it.
  const auto display = display_for_key(state, services, key, value, text_member(payload, "display"));
  const settings::PageSettingContext context{
      .display = display ? &*display : nullptr,
      .displays = state.displays,
      .surface = surface_of(state),
      .in_app_updates_available = key == "automatic" && services.in_app_updates_available(),
  };
  // A failed save returns here with saved_config and the view untouched. An empty result means
  // nothing was saved, so there is no rebuild and no notice to the receiver.
  auto saved = TRY(settings::save_page_setting(state.saved_config, state.config_view, key, value, context));
  if (!saved)
    return {};
  // The order matters: rebuild_config_view gets only `state`, so the new configuration must be in
  // place first, and the receiver is told after the save.
  state.saved_config = std::move(*saved);
  rebuild_config_view(state);
  services.notify_receiver();
  return {};
}

Result<void> crop_region(BackendState& state, const BackendServices& services, const json& payload) {
  auto fresh = services.list_displays();
  const std::string id = text_member(payload, "display");
  // The display must be in the list known so far and unchanged in the fresh one. This is worked
  // out before the move below, which replaces the first list and empties the second.
  const bool applies = std::ranges::any_of(
      state.displays, [&](const auto& display) { return display.key == id && present_in(fresh, display); });
  state.displays = std::move(fresh);
  if (applies) {
    const auto path = services.config_path();
    if (!path)
      return fail(std::string(missing_config_directory));
    state.saved_config =
        TRY(settings::save_region_drag(*path, state.config_view, state.displays, surface_of(state), payload));
  } else if (auto read = TRY(services.read_config_locked())) {
    // When the crop does not apply, the configuration is read anew instead; an empty read keeps
    // the one already held.
    state.saved_config = std::move(*read);
  }
  // Runs on both paths, since the display list was replaced even when no crop was saved.
  rebuild_config_view(state);
  return {};
}

// If the query fails, launch_at_sign_in keeps its last known value and only the error changes.
void refresh_login_state(BackendState& state, const BackendServices& services) {
  if (auto enabled = services.launch_at_sign_in_enabled())
    state.launch_at_sign_in = *enabled;
  else
    state.login_error = enabled.error().message;
}

bool save_pencil_shortcuts(BackendState& state, const BackendServices& services, const json& payload) {
  // After a failed load nothing is written, so shortcuts that could not be read are not
  // overwritten.
  if (state.pencil_load_failed)
    return false;
  // Guards against an edit based on old data: if the page edited revision 4 and a save has since
  // made it 5, a second save naming 4 is refused. A missing or unfit revision equals no number and
  // is refused too.
  if (revision_of(payload) != state.pencil_revision)
    return false;
  const auto* config = member(payload, "config");
  if (!config)
    return false;
  // The member is turned back into text so that parse_shortcuts can check it; whatever it rejects
  // is not saved.
  auto shortcuts = records::parse_shortcuts(config->dump());
  if (!shortcuts)
    return false;
  if (auto saved = services.save_shortcuts(*shortcuts); !saved) {
    services.warn(fmt::format("[settings] could not save Pencil shortcuts: {}", saved.error().message));
    return false;
  }
  // Memory and revision change only after the save succeeded, so a failed one can be sent again
  // with the same revision.
  state.pencil_shortcuts = std::move(*shortcuts);
  ++state.pencil_revision;
  return true;
}

} // namespace tessaline::settings_app
