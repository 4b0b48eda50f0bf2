/*
 * Runs the tray icon's message loop and the state behind its menu. Each pass waits for one event
 * or the timer, passes window messages to the listener, offers a prepared update, carries out a
 * menu click and then brings the menu into line with the shared status record. The menu is built
 * once with fixed ids and edited in place afterwards, with cached values telling what has changed.
 * User choices leave as coordinator commands or as launches of the settings program. The status
 * lock is taken for short stretches and must not be held when a step that takes it again begins.
 */
#include "app/tray/tray_loop.hpp"

#include <spdlog/spdlog.h>

#include "app/config/config_members.hpp"
#include "app/shell/foreground_app.hpp"
#include "app/shell/status_file.hpp"
#include "app/tray/display_listener.hpp"
#include "app/tray/embedded_icon.hpp"
#include "app/tray/tray_menu.hpp"
#include "platform/file_replace.hpp"
#include "platform/foreground_window.hpp"

namespace tessaline::tray {
namespace {

using platform::TrayMenuItem;

std::string_view mapping_name(config::PencilMapping mapping) {
  return mapping == config::PencilMapping::Absolute ? "Absolute" : "Relative";
}

class TrayLoop {
public:
  TrayLoop(platform::TrayHost& host, TrayInputs inputs, const TrayServices& services)
      : host_(host), inputs_(std::move(inputs)), services_(services), texts_(tray_texts(services.language)),
        has_update_item_(!services.update.unavailable) {}

  // Teardown is written out here rather than left to the destructor, and it also runs when build()
  // fails, which is why the listener may still be null.
  Result<TrayOutcome> run() {
    quit_event_ = open_settings_quit_event(services_.open_quit_event);
    auto outcome = build_and_loop();
    // The listener goes first, so the coordinator sees the desktop state closed before the icon goes; the quit
    // event's handle goes last.
    if (listener_)
      destroy_display_listener(std::move(listener_));
    quit_event_.reset();
    return outcome;
  }

private:
  Result<TrayOutcome> build_and_loop() {
    TRY_VOID(build());
    // Except for the paths that return, each wake-up reaches refresh(), so a click's effect on the
    // record is shown in the same pass.
    for (;;) {
      auto event = host_.wait(services_.timer);
      if (!event)
        return std::unexpected(event.error());
      // The quit message ends the loop alone: the settings window is left open.
      if (std::holds_alternative<platform::TrayQuitRequest>(*event))
        return Quit{};
      if (const auto* message = std::get_if<platform::WindowMessage>(&*event)) {
        if (listener_)
          (void)listener_->handle(*message);
      }
      if (std::holds_alternative<platform::TrayIconClick>(*event))
        open_settings(std::nullopt);
      // Tried on every pass that gets this far, timer wake-ups included, and ahead of the click:
      // once the job is handed over, a click from the same event is not carried out.
      auto handed_over =
          TRY(offer_update_handover(services_.update, inputs_.commands, services_.own_pid, *services_.clock));
      if (handed_over)
        return HandOver{std::move(*handed_over)};
      if (const auto* click = std::get_if<platform::TrayClick>(&*event)) {
        if (click->id == quit_item) {
          // Only the menu's Quit closes the settings window too, so the signal has to go out
          // before run() releases the event.
          signal_settings_quit(quit_event_.get());
          return Quit{};
        }
        choose(click->id);
      }
      TRY_VOID(refresh());
    }
  }

  // Order matters: the menu must exist before apply_visibility looks its items up, and the icon is
  // set before the view is shown. If the record can't be locked, the defaults stand: Absolute,
  // with the connection items hidden.
  Result<void> build() {
    config::PencilMapping mapping = config::PencilMapping::Absolute;
    MenuVisibility visibility;
    if (auto status = records::lock_status(*inputs_.status)) {
      mapping = (*status)->pencil_mapping;
      visibility = compute_menu_visibility(**status);
    }
    MenuState state;
    state.language = services_.language;
    state.pencil_mapping = mapping;
    // Visibility, devices and status text are left at their defaults in this state;
    // apply_visibility and the first refresh() fill them in.
    state.update_item = has_update_item_;
    view_.menu = menu_items(state);
    mapping_ = mapping;
    apply_visibility(visibility);
    view_.tooltip = tray_tooltip(texts_.looking_for_ipads);
    TRY_VOID(host_.set_icon(tray_icon_image()));
    host_.show(view_);

    // The command sender is copied because the loop goes on sending with its own, while the
    // power-session sender is moved: the listener becomes its holder, and tearing it down closes
    // that state.
    listener_ = create_display_listener(inputs_.commands, std::move(inputs_.power_session));
    if (!listener_)
      spdlog::warn("[tray] failed to create display-change listener window: the listener could not be made");

    if (inputs_.update_job) {
      // An update restart takes precedence over a plain request to open settings. An error here
      // ends run() before the loop starts, and settings reopen only after this step has succeeded.
      TRY_VOID(run_update_startup(services_.update, *inputs_.update_job, std::move(inputs_.barrier), *services_.clock));
      if (inputs_.update_job->reopen_settings)
        open_settings(general_pane);
    } else if (inputs_.open_settings) {
      open_settings(std::nullopt);
    }
    return {};
  }

  // The lookup result is dereferenced unchecked, so the id must be in the menu. The reference is
  // good only until the list holding the item is rebuilt.
  TrayMenuItem& item(std::string_view id) { return *platform::find_tray_item(view_.menu, id); }

  void open_settings(std::optional<std::string_view> pane) { open_settings_window(services_.settings, pane); }

  void send(core::CoordinatorCommand command) {
    // A closed channel means the coordinator has ended: the command is dropped.
    (void)inputs_.commands.try_send(std::move(command));
  }

  // Quit is dealt with by the loop and never gets here. An id that matches no branch is ignored,
  // as is a device that has left the list since the menu was shown.
  void choose(const std::string& id) {
    using C = core::CoordinatorCommand;
    if (id == absolute_item || id == relative_item) {
      const auto chosen = id == absolute_item ? config::PencilMapping::Absolute : config::PencilMapping::Relative;
      mapping_ = save_pencil_mode(chosen, mapping_);
      // Both marks again: the menu turned the chosen one over by itself.
      show_mapping(mapping_);
    } else if (id == disconnect_item) {
      send(C{C::SelectDevice{records::RequestTime::now(*services_.clock), std::nullopt}});
    } else if (id == reconnect_item) {
      send(C{C::ReconnectLast{records::RequestTime::now(*services_.clock)}});
    } else if (id == pair_item || id == settings_item) {
      open_settings(std::nullopt);
    } else if (id == check_updates_item) {
      // With a version already on offer there is nothing to check for, so the general pane opens
      // instead.
      open_settings(update_version_ ? general_pane : check_updates_pane);
    } else if (id == about_item) {
      open_settings(about_pane);
    } else if (id.starts_with(device_item_prefix)) {
      // The id as the item was made with it, not as the click spelled it.
      for (const auto& entry : devices_) {
        if (std::string(device_item_prefix) + entry.id == id) {
          send(C{C::SelectDevice{records::RequestTime::now(*services_.clock), entry.id}});
          open_settings(std::nullopt);
          break;
        }
      }
    }
  }

  // Returns the mapping that holds afterwards: the new one once it is stored, the current one if
  // saving fails. Saving comes first, so neither the record nor the coordinator hears of a choice
  // that wasn't stored.
  config::PencilMapping save_pencil_mode(config::PencilMapping chosen, config::PencilMapping current) {
    if (chosen == current)
      return current;
    if (auto saved = services_.save_pencil_mapping(chosen); !saved) {
      spdlog::warn("[tray] failed to save Pencil mode ({}): {}", mapping_name(chosen), saved.error().message);
      return current;
    }
    // Without this write the refresh() in the same pass would find the old mapping in the record
    // and turn the marks back. The lock ends with this statement, before the command is sent.
    if (auto status = records::lock_status(*inputs_.status))
      (*status)->pencil_mapping = chosen;
    send(core::CoordinatorCommand{core::CoordinatorCommand::SetPencilMode{chosen}});
    return chosen;
  }

  void show_mapping(config::PencilMapping mapping) {
    item(absolute_item).checked = mapping == config::PencilMapping::Absolute;
    item(relative_item).checked = mapping == config::PencilMapping::Relative;
  }

  void apply_visibility(const MenuVisibility& visibility) {
    item(disconnect_item).visible = visibility.disconnect;
    item(connect_submenu).visible = visibility.connect;
    item(pair_item).visible = visibility.pair;
    item(reconnect_item).visible = visibility.reconnect;
    visibility_ = visibility;
  }

  // The menu changes only where something visible changed, all under the record's lock.
  Result<void> refresh() {
    // The guard lives until the function returns, so nothing called below may lock the record
    // again.
    auto status = records::lock_status(*inputs_.status);
    if (!status)
      return {}; // a poisoned record leaves the menu as it was for this pass
    const auto& record = **status;

    // The elevation check runs only while connected; its warning then replaces the ordinary status
    // line in both the menu and the tooltip.
    auto text = record.connected && services_.elevated_foreground() ? std::string(texts_.elevated_foreground)
                                                                    : records::status_line(record, services_.language);
    if (text != status_text_) {
      item(status_item).text = text;
      view_.tooltip = tray_tooltip(text);
      status_text_ = std::move(text);
    }

    auto devices = records::tray_device_entries(record.discovered_devices);
    // Comparing with the cached entries avoids rebuilding the submenu on every timer tick.
    // devices_ also serves choose() when it matches a click, so it must change together with the
    // children.
    if (devices != devices_) {
      auto& submenu = item(connect_submenu);
      submenu.children.clear();
      for (const auto& entry : devices)
        submenu.children.push_back(device_item(entry, services_.language));
      devices_ = std::move(devices);
    }

    if (const auto visibility = compute_menu_visibility(record); visibility != visibility_)
      apply_visibility(visibility);

    if (record.pencil_mapping != mapping_) {
      mapping_ = record.pencil_mapping;
      show_mapping(mapping_);
    }

    // When updates are unavailable the item was never made, and item() would have nothing to
    // dereference.
    if (has_update_item_) {
      if (auto version = available_update_version(record); version != update_version_) {
        item(check_updates_item).text = update_item_label(version, services_.language);
        update_version_ = std::move(version);
      }
    }

    // The edits above touch only view_; this single call passes them on together, and is skipped
    // when the host already has the same view.
    if (view_ != host_.view())
      host_.show(view_);
    return {};
  }

  platform::TrayHost& host_;
  TrayInputs inputs_;
  // Held by reference, like the host: both must outlive the loop, which run_tray ensures by
  // finishing the loop within the call.
  const TrayServices& services_;
  const TrayTexts& texts_;
  // Fixed at construction, because the menu is built once, either with the update item or without
  // it.
  const bool has_update_item_;
  std::unique_ptr<platform::NamedEvent> quit_event_;
  std::unique_ptr<DisplayListener> listener_;
  platform::TrayView view_;
  MenuVisibility visibility_;
  config::PencilMapping mapping_ = config::PencilMapping::Absolute;
  std::string status_text_;
  std::vector<records::TrayDeviceEntry> devices_;
  std::optional<std::string> update_version_;
};

} // namespace

TrayServices platform_tray_services() {
  TrayServices services;
  services.language = shell::receiver_ui_language();
  services.own_pid = static_cast<std::uint32_t>(platform::current_process_id());
  services.settings = platform_settings_window();
  services.open_quit_event = [] { return platform::open_named_event(settings_quit_event_name); };
  services.save_pencil_mapping = [](config::PencilMapping mapping) -> Result<void> {
    TRY_VOID(config::save_pencil_mapping(mapping));
    return {};
  };
  // The watch is kept inside the closure from one call to the next, hence the mutable lambda; a
  // copy of the services gets its own copy of the watch.
  services.elevated_foreground = [watch = shell::ElevationWatch{}]() mutable {
    return shell::check_elevated_foreground(watch, platform::foreground_window(),
                                            platform::current_process_elevation());
  };
  return services;
}

Result<TrayOutcome> run_tray(platform::TrayHost& host, TrayInputs inputs, const TrayServices& services) {
  return TrayLoop(host, std::move(inputs), services).run();
}

Result<TrayOutcome> run_tray(TrayInputs inputs, const TrayServices& services) {
  auto host = platform::create_tray_host(listener_window_class);
  if (!host)
    return std::unexpected(host.error());
  // The host belongs to this frame, so it is destroyed only after the loop has torn down its
  // listener.
  return run_tray(**host, std::move(inputs), services);
}

} // namespace tessaline::tray
