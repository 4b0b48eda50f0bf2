#include "app/bin/settings/settings_loop.hpp"

#include <array>
#include <utility>

#include <spdlog/spdlog.h>

#include "app/bin/settings/native_dialogs.hpp"
#include "app/bin/settings/settings_backend.hpp"
#include "app/bin/settings/settings_main.hpp"
#include "app/bin/settings/settings_window.hpp"
#include "app/records/executable_name.hpp"
#include "app/records/pencil_shortcut_writer.hpp"
#include "support/overloaded.hpp"

namespace tessaline::settings_app {
namespace {

using nlohmann::json;

inline constexpr std::string_view load_timeout_text = "Tessaline Settings did not finish loading in WebView2.";
inline constexpr std::string_view navigation_failed_text =
    "WebView2 could not load the embedded Tessaline settings page.";

constexpr std::array<std::string_view, 4> pane_names{"connection", "pencil", "touch", "general"};

std::optional<int> pane_of_page_id(std::string_view id) {
  if (id == "connection")
    return pane_connection;
  if (id == "pencil" || id == "mapping")
    return pane_pencil;
  if (id == "touch")
    return pane_touch;
  if (id == "general")
    return pane_general;
  return std::nullopt;
}

std::string text_member(const json& payload, const char* name) {
  if (!payload.is_object())
    return {};
  auto found = payload.find(name);
  return found != payload.end() && found->is_string() ? found->get<std::string>() : std::string();
}

Result<void> post(UiState& state, std::string_view event, const json& data) {
  return state.webview->post_page_event(event, data);
}

// The record writers keep their members in record order; the page gets the same values.
json plain(const nlohmann::ordered_json& value) { return json::parse(value.dump()); }

std::optional<std::uint64_t> owner(const UiState& state) { return state.main_window->handle(); }

// Ends a recording; the page hears of it when it still waited for a chord.
Result<void> stop_recording_telling_page(UiState& state) {
  if (auto id = state.backend->stop_shortcut_recording())
    return post(state, "shortcutRecorded", json{{"id", *id}});
  return {};
}

void show_error(UiState& state, std::optional<std::uint64_t> owner, std::string_view text) {
  if (state.show_error_box)
    state.show_error_box(owner, text);
}

Result<void> pick_app(UiState& state, const std::string& id) {
  auto chosen = TRY(save_diagnostics_dialog(owner(state), false));
  if (!chosen)
    return {};
  json picked = json::object();
  if (auto name = records::executable_file_name(chosen->string())) {
    picked = plain(records::serialize_app_info(records::AppInfo{name->stem, name->file_name}));
  }
  picked["id"] = id;
  return post(state, "pickedApp", picked);
}

Result<void> to_backend(UiState& state, const PageMessage& message) {
  auto reply = TRY(state.backend->handle_page_action(state, message));
  if (message.action == "crop")
    state.last_snapshot = nullptr;
  else if (reply.diagnostics)
    TRY_VOID(post(state, "diagnostics", *reply.diagnostics));
  return send_state_snapshot(state);
}

Result<void> handle_page_action(UiState& state, const PageMessage& message) {
  const auto& action = message.action;
  const auto& payload = message.payload;
  if (action == "ready") {
    TRY_VOID(stop_recording_telling_page(state));
    state.pencil_dialog_open = false;
    state.ready = true;
    state.last_snapshot = nullptr;
    state.last_wallpaper_display.reset();
    TRY_VOID(send_state_snapshot(state));
    return navigate_pane(state, state.current_pane);
  }
  if (!state.ready)
    return {};
  const std::string id = text_member(payload, "id");
  auto& window = *state.main_window;
  if (action == "windowsPainted") {
    if (state.painted)
      return {};
    state.painted = true;
    (void)window.kill_timer(first_paint_timer);
    window.show(platform::ShowCommand::show);
    (void)window.set_foreground();
    state.webview->focus();
    if (state.pending_update_check) {
      state.pending_update_check = false;
      TRY_VOID(state.backend->run_update_dialog(state));
      TRY_VOID(send_state_snapshot(state));
    }
    return {};
  }
  if (action == "pane") {
    const auto pane = pane_of_page_id(id);
    if (!pane)
      return {};
    if (*pane != state.current_pane)
      TRY_VOID(stop_recording_telling_page(state));
    state.current_pane = *pane;
    return state.backend->request_wallpaper(state);
  }
  if (action == "pencilDialog") {
    const auto open = payload.is_object() ? payload.find("open") : payload.end();
    state.pencil_dialog_open = payload.is_object() && open != payload.end() && open->is_boolean() && open->get<bool>();
    if (!state.pencil_dialog_open)
      return stop_recording_telling_page(state);
    return {};
  }
  if (action == "recordShortcut" && !id.empty() && state.pencil_dialog_open) {
    if (!state.backend->start_shortcut_recording(state, id))
      return post(state, "shortcutRecorded", json{{"id", id}});
    return {};
  }
  if (action == "stopRecording") {
    (void)state.backend->stop_shortcut_recording();
    return {};
  }
  if (action == "pickApp" && state.pencil_dialog_open)
    return pick_app(state, id);
  if (action == "runningApps") {
    state.backend->start_running_apps_worker(state.sender, id);
    return {};
  }
  if (action == "resizeWindow" && !state.pencil_dialog_open && payload.is_object() && payload.contains("direction") &&
      payload["direction"].is_string()) {
    start_sizing(window, payload["direction"].get<std::string>());
    return {};
  }
  if (action == "reminder") {
    state.current_pane = pane_general;
    return post(state, "navigatePane", json{{"pane", "general"}, {"target", "updates"}});
  }
  if (action == "refreshDiscovery") {
    if (state.painted && state.current_pane == pane_connection && !window.iconic())
      return to_backend(state, message);
    return {};
  }
  if (action == "syncDragExclusions")
    return {};
  if (action == "savePencilShortcuts") {
    const bool saved = TRY(state.backend->save_pencil_shortcuts(state, payload));
    TRY_VOID(send_state_snapshot(state));
    return post(state, "pencilSaved", json{{"saved", saved}});
  }
  return to_backend(state, message);
}

// A failed page action leaves the window running: the user sees the error, the loop goes on.
void handle_page_message(UiState& state, const PageMessage& message) {
  if (auto handled = handle_page_action(state, message); !handled) {
    spdlog::warn("[settings] {}", handled.error().message);
    show_error(state, owner(state), handled.error().message);
  }
}

Result<void> handle_event(UiState& state, UiEvent& event) {
  return std::visit(Overloaded{
                        [&](PageMessage& message) -> Result<void> {
                          handle_page_message(state, message);
                          return {};
                        },
                        [&](WindowControl& control) -> Result<void> {
                          if (state.ready && !state.pencil_dialog_open)
                            window_control(*state.main_window, control.action);
                          return {};
                        },
                        [&](StatusReady&) -> Result<void> {
                          auto message = TRY(state.backend->apply_status(state));
                          TRY_VOID(send_state_snapshot(state));
                          if (message)
                            show_error(state, owner(state), *message);
                          return {};
                        },
                        [&](WorkerDone& done) -> Result<void> {
                          TRY_VOID(state.backend->apply_backend_result(state, done));
                          return send_state_snapshot(state);
                        },
                        [&](ShortcutRecorded& recorded) -> Result<void> {
                          return post(
                              state, "shortcutRecorded",
                              json{{"id", recorded.id}, {"chord", plain(records::serialize_chord(recorded.chord))}});
                        },
                        [&](RunningApps& running) -> Result<void> {
                          json apps = json::array();
                          for (const auto& app : running.apps)
                            apps.push_back(plain(records::serialize_app_info(app)));
                          return post(state, "runningApps", json{{"id", running.id}, {"apps", std::move(apps)}});
                        },
                        [&](WallpaperReady& wallpaper) -> Result<void> {
                          if (wallpaper.generation != state.wallpaper_generation)
                            return {};
                          return post(state, "wallpaper", json{{"url", wallpaper.data_url}});
                        },
                        [&](QuitRequested&) -> Result<void> {
                          state.main_window->show(platform::ShowCommand::hide);
                          state.main_window->post_quit(0);
                          return {};
                        },
                        [&](NavigationFailed&) -> Result<void> { return fail(std::string(navigation_failed_text)); },
                    },
                    event);
}

Result<void> handle_deferred(UiState& state, std::uint64_t message, std::uint64_t wparam) {
  auto& window = *state.main_window;
  switch (message) {
  case platform::wm_move:
    return state.webview->notify_webview_moved();
  case platform::wm_size:
  case platform::wm_dpichanged: {
    // The host fits the host child and the control to the client area and tells it of the move.
    TRY_VOID(state.webview->fit_webview_bounds());
    if (!state.ready)
      return {};
    const bool maximized = window.zoomed();
    const auto last =
        state.last_snapshot.is_object() ? state.last_snapshot.find("windowMaximized") : state.last_snapshot.end();
    const bool same = state.last_snapshot.is_object() && last != state.last_snapshot.end() && last->is_boolean() &&
                      last->get<bool>() == maximized;
    if (same)
      return {};
    TRY_VOID(post(state, "windowMaximized", json(maximized)));
    if (state.last_snapshot.is_object())
      state.last_snapshot["windowMaximized"] = maximized;
    return {};
  }
  case platform::wm_activate:
    if ((wparam & 0xFFFF) == platform::wa_inactive)
      return stop_recording_telling_page(state);
    return {};
  case platform::wm_settingchange:
  case platform::wm_themechanged:
    return state.webview->apply_webview_theme();
  case platform::wm_displaychange:
    TRY_VOID(state.backend->refresh_displays(state));
    return send_state_snapshot(state);
  default:
    return {};
  }
}

Result<void> show_pane(UiState& state, std::uint64_t code) {
  if (state.painted) {
    bring_window_forward(*state.main_window);
    state.webview->focus();
  }
  switch (code) {
  case 0:
    return navigate_pane(state, pane_connection);
  case 1:
  case 2:
    return navigate_pane(state, pane_pencil);
  case 3:
    return navigate_pane(state, pane_touch);
  case 4:
    return navigate_pane(state, pane_general);
  case 5:
    TRY_VOID(navigate_pane(state, pane_general));
    if (!state.painted) {
      state.pending_update_check = true;
      return {};
    }
    TRY_VOID(state.backend->run_update_dialog(state));
    return send_state_snapshot(state);
  default:
    return {};
  }
}

} // namespace

Result<void> send_state_snapshot(UiState& state) {
  if (!state.ready)
    return {};
  auto snapshot = TRY(state.backend->build_state_snapshot(state));
  if (!snapshot.is_object())
    return fail("the state snapshot is not an object");
  snapshot["windowMaximized"] = state.main_window->zoomed();
  // Compared as their compact text: the keys sorted, and an integer never equal to a float of the same value.
  if (!state.last_snapshot.is_null() && snapshot.dump() == state.last_snapshot.dump())
    return {};
  TRY_VOID(post(state, "stateSnapshot", snapshot));
  state.last_snapshot = std::move(snapshot);
  return state.backend->request_wallpaper(state);
}

Result<void> navigate_pane(UiState& state, int pane) {
  state.current_pane = pane;
  TRY_VOID(stop_recording_telling_page(state));
  if (!state.ready)
    return {};
  TRY_VOID(post(state, "navigatePane", json{{"pane", pane_names.at(static_cast<std::size_t>(pane))}}));
  return state.backend->request_wallpaper(state);
}

Result<void> run_settings_loop(UiState& state, channels::Receiver<UiEvent>& events, channels::Sender<PollWake> wake) {
  auto& window = *state.main_window;
  for (;;) {
    if (auto event = events.try_recv()) {
      TRY_VOID(handle_event(state, *event));
      continue;
    }
    auto next = TRY(window.get_message());
    if (!next)
      return {};
    const auto& message = *next;
    if (message.message == platform::wm_timer && message.wparam == first_paint_timer && !state.painted)
      return fail(std::string(load_timeout_text));
    if (message.message == ui_wake_message)
      continue;
    if (message.message == deferred_message) {
      TRY_VOID(handle_deferred(state, message.wparam, message.lparam));
      continue;
    }
    if (message.message == show_pane_message) {
      TRY_VOID(show_pane(state, message.wparam));
      continue;
    }
    if (message.message == status_changed_message) {
      (void)wake.try_send(PollWake{});
      continue;
    }
    (void)window.dispatch(message);
  }
}

} // namespace tessaline::settings_app
