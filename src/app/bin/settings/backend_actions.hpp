#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/bin/settings/backend_state.hpp"
#include "support/result.hpp"

namespace tessaline::settings_app {

// What a page action gives back besides its effects. An error is shown to the user (and no snapshot follows).
struct ActionOutcome {
  std::optional<nlohmann::json> diagnostics; // posted as `diagnostics` before the snapshot
  bool run_update_dialog = false;            // the update flow takes over
};

// The real identifier of the iPad the page means by `token`: the discovered iPads first, then the paired ones,
// then the one being connected. Nothing for a token of another revision, or an empty one.
std::optional<std::string> find_device_by_token(const settings::SettingsStatusSnapshot& status, std::string_view token,
                                                const BackendServices& services);

// Whether the iPad `id` may be forgotten now: not the one being connected, not while connected unless over the
// cable, and only a paired one.
bool can_forget_device(const settings::SettingsStatusSnapshot& status, std::string_view id);

// Writes a forget request unless one is waiting for its answer (then nothing is written and nothing fails).
Result<void> send_tracked_forget(BackendState& state, const BackendServices& services, records::ControlCommand command);

// One page action the UI loop passes on. Payloads that do not fit (missing members, wrong kinds) do nothing.
Result<ActionOutcome> handle_page_action(BackendState& state, const BackendServices& services, std::string_view action,
                                         const nlohmann::json& payload, std::optional<std::uint64_t> owner);

} // namespace tessaline::settings_app
