#include "app/bin/settings/native_backend.hpp"

#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "app/bin/settings/backend_actions.hpp"
#include "app/bin/settings/backend_edits.hpp"
#include "app/bin/settings/backend_status.hpp"
#include "app/bin/settings/device_token.hpp"
#include "app/bin/settings/native_dialogs.hpp"
#include "app/bin/settings/shortcut_recording.hpp"
#include "app/bin/settings/snapshot_and_update_parts.hpp"
#include "app/bin/settings/state_snapshot.hpp"
#include "app/bin/settings/update_takeover.hpp"
#include "app/config/config_members.hpp"
#include "app/config/config_path.hpp"
#include "app/config/config_store.hpp"
#include "app/files/atomic_write.hpp"
#include "app/settings/control_requests.hpp"
#include "app/settings/diagnostics.hpp"
#include "app/settings/external_links.hpp"
#include "app/settings/launch_at_sign_in.hpp"
#include "app/settings/running_apps.hpp"
#include "app/settings/status_queries.hpp"
#include "app/settings/status_reader.hpp"
#include "app/settings/wallpaper_preview.hpp"
#include "app/shell/pencil_shortcuts_file.hpp"
#include "app/tray/settings_window.hpp"
#include "app/update/update_staging.hpp"
#include "injector/display_enumeration.hpp"
#include "platform/display_source.hpp"
#include "platform/install_facts.hpp"

namespace tessaline::settings_app {

namespace {

Result<records::RequestTime> request_time_of(Result<settings::WrittenControlRequest> written) {
  if (!written)
    return std::unexpected(written.error());
  return written->time;
}

std::optional<std::vector<records::AppInfo>> running_apps_for_picker(std::vector<settings::RunningApp> apps) {
  std::vector<records::AppInfo> listed;
  listed.reserve(apps.size());
  for (auto& app : apps)
    listed.push_back(records::AppInfo{std::move(app.name), std::move(app.exe)});
  return listed;
}

std::optional<WallpaperPicture> wallpaper_for_preview(const DisplayBounds& bounds) {
  auto image = settings::load_wallpaper_preview({bounds.x, bounds.y, bounds.width, bounds.height});
  if (!image)
    return std::nullopt;
  return WallpaperPicture{image->width, image->height, std::move(image->pixels)};
}

} // namespace

std::optional<settings::SettingsStatusSnapshot> read_fresh_status(const Clock& clock) {
  auto read = settings::read_status_file();
  if (!read || !*read || !settings::status_snapshot_is_fresh(**read, clock))
    return std::nullopt;
  return std::move(**read);
}

StatusPollServices<settings::SettingsStatusSnapshot> default_status_poll_services() {
  StatusPollServices<settings::SettingsStatusSnapshot> services;
  services.read_fresh_status = [] { return read_fresh_status(); };
  services.open_quit_event = [] { return platform::open_named_event(tray::settings_quit_event_name); };
  services.updater_takes_over = [takeover = default_update_takeover_services()] {
    return updater_takes_over(takeover);
  };
  return services;
}

NativeBackendServices default_native_backend_services() {
  NativeBackendServices services;
  auto& backend = services.backend;
  backend.load_config = [] { return config::load_config(); };
  backend.read_config_locked = [] { return config::read_config_locked(); };
  // The receiver never writes the shortcut file: a missing or older one is written here.
  backend.load_shortcuts = [](std::string_view squeeze, std::string_view double_tap) {
    return shell::load_shortcuts(squeeze, double_tap, true);
  };
  backend.default_shortcuts = [](std::string_view squeeze, std::string_view double_tap) {
    return shell::default_shortcuts(squeeze, double_tap);
  };
  backend.list_displays = [] {
    auto source = platform::make_display_source();
    return injector::list_displays(*source);
  };
  backend.read_fresh_status = [] { return read_fresh_status(); };
  backend.write_command = [](records::ControlCommand command) {
    return request_time_of(settings::write_control_command(std::move(command)));
  };
  backend.write_command_and_notify = [](records::ControlCommand command) {
    return request_time_of(settings::write_control_command_and_notify(std::move(command)));
  };
  backend.open_link = [](std::string_view link) { return settings::open_external_link(link); };
  backend.support_link = [] { return settings::support_mailto_link(); };
  backend.in_app_updates_available = [] {
    auto facts = platform::make_install_facts();
    return update::in_app_updates_available(*facts);
  };
  backend.preferred_languages = [] { return preferred_ui_languages(); };
  backend.forget_unconfirmed_text = [] { return settings::forget_unconfirmed_text(); };
  // The configuration as this desktop applies it, so the report's output display is the one the user sees chosen.
  backend.diagnostics_report = [](const BackendState& state) -> Result<std::string> {
    return settings::build_diagnostics_report(state.config_view, state.status, state.displays);
  };
  backend.copy_to_clipboard = [](std::optional<std::uint64_t> owner, std::string_view text) {
    return copy_diagnostics_to_clipboard(owner, text);
  };
  backend.choose_export_path = [](std::optional<std::uint64_t> owner) { return save_diagnostics_dialog(owner, true); };
  // Through a temporary beside the file, so a failed write never leaves the user's chosen file half written. The
  // user chose a folder: one that is gone is an error, not something to make.
  backend.write_file = [](const std::filesystem::path& path, std::string_view bytes) -> Result<void> {
    std::error_code error;
    if (const auto folder = path.parent_path(); !folder.empty() && !std::filesystem::is_directory(folder, error))
      return fail("{}: {}", path.string(), std::make_error_code(std::errc::no_such_file_or_directory).message());
    TRY(files::write_file_atomic(path, bytes, files::AtomicWritePolicy::durable_file()));
    return {};
  };
  backend.device_token = [](std::uint64_t revision, std::string_view id) { return device_token(revision, id); };
  services.list_running_apps = [] { return running_apps_for_picker(settings::list_running_apps()); };
  services.load_wallpaper = [](const DisplayBounds& bounds) { return wallpaper_for_preview(bounds); };
  add_snapshot_and_update_parts(services.parts);
  backend.config_path = [] { return config::config_file_path(); };
  backend.notify_receiver = [] { settings::notify_receiver_control(); };
  backend.save_shortcuts = [](const records::Shortcuts& shortcuts) { return shell::save_shortcuts(shortcuts); };
  backend.launch_at_sign_in_enabled = [] { return settings::launch_at_sign_in_enabled(); };
  backend.set_launch_at_sign_in = [](bool on) { return settings::set_launch_at_sign_in(on); };
  backend.warn = [](std::string_view message) {
    if (auto logger = spdlog::get("tessaline_settings::backend"))
      logger->warn("{}", message);
    else
      spdlog::warn("{}", message);
  };
  return services;
}

NativeBackend::NativeBackend(NativeBackendServices services, std::shared_ptr<StatusSlot> slot, BackendState state)
    : services_(std::move(services)), slot_(std::move(slot)), state_(std::move(state)) {}

Result<std::optional<std::string>> NativeBackend::apply_status(UiState&) {
  auto reading = slot_->take();
  if (!reading)
    return std::optional<std::string>();
  return settings_app::apply_status(state_, services_.backend, std::move(*reading));
}

Result<PageActionReply> NativeBackend::handle_page_action(UiState& ui, const PageMessage& message) {
  std::optional<std::uint64_t> owner;
  if (ui.main_window)
    owner = ui.main_window->handle();
  auto outcome =
      TRY(settings_app::handle_page_action(state_, services_.backend, message.action, message.payload, owner));
  if (outcome.run_update_dialog)
    TRY_VOID(run_update_dialog(ui));
  return PageActionReply{std::move(outcome.diagnostics)};
}

Result<void> NativeBackend::apply_backend_result(UiState&, const WorkerDone& done) {
  if (!services_.parts.apply_backend_result)
    return fail("the update flow is not part of this build");
  return services_.parts.apply_backend_result(state_, done);
}

Result<void> NativeBackend::refresh_displays(UiState&) {
  settings_app::refresh_displays(state_, services_.backend);
  return {};
}

Result<bool> NativeBackend::save_pencil_shortcuts(UiState&, const nlohmann::json& payload) {
  return settings_app::save_pencil_shortcuts(state_, services_.backend, payload);
}

Result<nlohmann::json> NativeBackend::build_state_snapshot(UiState&) {
  if (!services_.parts.build_state_snapshot)
    return fail("the state snapshot is not part of this build");
  return services_.parts.build_state_snapshot(state_);
}

Result<void> NativeBackend::run_update_dialog(UiState& ui) {
  if (!services_.parts.run_update_dialog)
    return fail("the update flow is not part of this build");
  return services_.parts.run_update_dialog(state_, ui);
}

bool NativeBackend::start_shortcut_recording(UiState& ui, std::string_view id) {
  return ui.main_window && settings_app::start_shortcut_recording(*ui.main_window, id, ui.sender);
}

std::optional<std::string> NativeBackend::stop_shortcut_recording() { return settings_app::stop_shortcut_recording(); }

Result<void> NativeBackend::request_wallpaper(UiState& ui) {
  WallpaperRequestServices request;
  request.list_displays = services_.backend.list_displays;
  request.start_worker = [load = services_.load_wallpaper, sender = ui.sender](std::uint64_t generation,
                                                                               DisplayBounds bounds) {
    if (!load)
      return;
    std::thread([load, sender, generation, bounds] {
      WallpaperWorkerServices worker;
      worker.load = load;
      run_wallpaper_worker(worker, sender, generation, bounds);
    }).detach();
  };
  return settings_app::request_wallpaper(ui, request);
}

void NativeBackend::start_running_apps_worker(UiEventSender sender, std::string id) {
  if (services_.list_running_apps)
    settings_app::start_running_apps_worker(services_.list_running_apps, std::move(sender), std::move(id));
}

} // namespace tessaline::settings_app
