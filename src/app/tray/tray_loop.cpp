#include "app/tray/tray_loop.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "app/records/transport_kind.hpp"
#include "app/tray/blocking_wait.hpp"
#include "app/tray/display_listener.hpp"
#include "app/tray/embedded_icon.hpp"
#include "platform/program_launch.hpp"

namespace tessaline::tray {
namespace {

// The coordinator has this long to say that its start-up finished on an update restart.
constexpr std::chrono::seconds startup_signal_wait{30};

// A command into a closed channel means the coordinator has ended: the command is dropped.
void send(const core::CommandSender& commands, core::CoordinatorCommand command) {
  (void)commands.try_send(std::move(command));
}

std::string connection_text(const records::StatusRecord& status) {
  if (!status.connected)
    return "Tessaline: no iPad connected";
  std::string text = "iPad via ";
  text += status.transport ? records::transport_display_name(*status.transport) : std::string_view("?");
  // The iPad reports -1 when it does not know its level; only a level from 0 to 1 is shown.
  const auto level = status.device_info ? status.device_info->battery_level : std::nullopt;
  if (level && *level >= 0.0f && *level <= 1.0f) {
    text += fmt::format(", battery {:.0f}%", *level * 100.0f);
    if (status.device_info->is_charging.value_or(false))
      text += " ⚡";
  }
  return text;
}

class TrayLoop {
public:
  TrayLoop(platform::TrayHost& host, TrayInputs inputs, const SettingsOpener& open_settings)
      : host_(host), inputs_(std::move(inputs)), open_settings_(open_settings) {}

  Result<TrayOutcome> run(std::chrono::milliseconds timer) {
    listener_ = create_display_listener(inputs_.commands, std::move(inputs_.power_session));
    auto outcome = loop(timer);
    // The listener goes first, so the coordinator sees the desktop state closed before the icon is removed.
    destroy_display_listener(std::move(listener_));
    return outcome;
  }

private:
  Result<TrayOutcome> loop(std::chrono::milliseconds timer) {
    TRY_VOID(host_.set_icon(tray_icon_image()));
    if (inputs_.update_job)
      TRY_VOID(commit_update_startup());
    refresh();
    if (inputs_.open_settings)
      open_settings({});
    for (;;) {
      auto event = host_.wait(timer);
      if (!event)
        return std::unexpected(event.error());
      if (std::holds_alternative<platform::TrayQuitRequest>(*event))
        return EndedWithoutRelease{};
      if (const auto* click = std::get_if<platform::TrayClick>(&*event)) {
        if (click->id == quit_entry)
          return EndedWithoutRelease{};
        handle_click(click->id);
      } else if (const auto* message = std::get_if<platform::WindowMessage>(&*event)) {
        handle_message(*message);
      }
      refresh();
    }
  }

  // On an update restart the coordinator holds its input until the tray commits to the start-up.
  Result<void> commit_update_startup() {
    if (!inputs_.barrier)
      return fail("missing coordinator startup barrier");
    auto& barrier = *inputs_.barrier;
    if (!wait_until_ready(barrier.startup_finished, startup_signal_wait) || !barrier.startup_finished.try_recv())
      return fail("coordinator did not finish its update start-up");
    (void)barrier.commitment.try_send(core::Signal{});
    inputs_.barrier.reset();
    return {};
  }

  void open_settings(const std::vector<std::string>& arguments) {
    if (auto opened = open_settings_(arguments); !opened)
      spdlog::warn("[settings] could not open Settings: {}", opened.error().message);
  }

  void handle_click(const std::string& id) {
    if (id == settings_entry) {
      open_settings({"--general"});
    } else if (id == connect_entry) {
      send(inputs_.commands,
           core::CoordinatorCommand{core::CoordinatorCommand::TrayConnect{records::RequestTime::now(), std::nullopt}});
    } else if (id.starts_with(device_entry_prefix)) {
      if (auto device = menu_device(id.substr(device_entry_prefix.size())))
        send(inputs_.commands, core::CoordinatorCommand{core::CoordinatorCommand::TrayConnect{
                                   records::RequestTime::now(), std::move(device)}});
    } else if (id == pencil_absolute_entry || id == pencil_relative_entry) {
      const auto mode = id == pencil_absolute_entry ? config::PencilMapping::Absolute : config::PencilMapping::Relative;
      // The status record shows the new mode at once; the coordinator applies it when it takes the command.
      if (auto status = records::lock_status(*inputs_.status))
        (*status)->pencil_mapping = mode;
      send(inputs_.commands, core::CoordinatorCommand{core::CoordinatorCommand::SetPencilMode{mode}});
    }
  }

  // The device a menu entry names, as the menu showed it.
  std::optional<records::DeviceEntry> menu_device(std::string_view device_id) {
    auto status = records::lock_status(*inputs_.status);
    if (!status)
      return std::nullopt;
    for (const auto* list : {&(*status)->paired_devices, &(*status)->discovered_devices})
      for (const auto& device : *list)
        if (device.id == device_id)
          return device;
    return std::nullopt;
  }

  void handle_message(const platform::WindowMessage& message) {
    if (listener_)
      (void)listener_->handle(message);
  }

  void refresh() {
    auto status = records::lock_status(*inputs_.status);
    if (!status)
      return; // a poisoned record leaves the menu as it was
    auto view = tray_view(**status);
    if (view != host_.view())
      host_.show(std::move(view));
  }

  platform::TrayHost& host_;
  TrayInputs inputs_;
  const SettingsOpener& open_settings_;
  std::unique_ptr<DisplayListener> listener_;
};

} // namespace

platform::TrayView tray_view(const records::StatusRecord& status) {
  const bool absolute = status.pencil_mapping == config::PencilMapping::Absolute;
  platform::TrayView view;
  view.tooltip = connection_text(status);
  view.menu = {{std::string(settings_entry), "Settings…", false, true},
               {std::string(connect_entry), "Connect iPad", false, !status.connected}};
  // One entry per known iPad, paired ones first, each once.
  std::vector<std::string> listed;
  for (const auto* list : {&status.paired_devices, &status.discovered_devices}) {
    for (const auto& device : *list) {
      if (std::find(listed.begin(), listed.end(), device.id) != listed.end())
        continue;
      listed.push_back(device.id);
      const bool current = status.connected && status.device_name == device.name;
      view.menu.push_back({std::string(device_entry_prefix) + device.id, "Connect to " + device.name, current, true});
    }
  }
  view.menu.insert(view.menu.end(), {
                                        {std::string(pencil_absolute_entry), "Pencil mode: Absolute", absolute, true},
                                        {std::string(pencil_relative_entry), "Pencil mode: Relative", !absolute, true},
                                        {std::string(quit_entry), "Quit Tessaline", false, true},
                                    });
  return view;
}

SettingsOpener settings_program_opener() {
  return [](const std::vector<std::string>& arguments) -> Result<void> {
    auto self = platform::current_executable();
    if (!self)
      return std::unexpected(self.error());
    const auto program = self->parent_path() / "tessaline-settings";
    if (auto launched = platform::launch_program(program, arguments); !launched)
      return fail("{}: {}", program.string(), launched.error().message);
    return {};
  };
}

Result<TrayOutcome> run_tray(platform::TrayHost& host, TrayInputs inputs, const SettingsOpener& open_settings,
                             std::chrono::milliseconds timer) {
  return TrayLoop(host, std::move(inputs), open_settings).run(timer);
}

Result<TrayOutcome> run_tray(TrayInputs inputs) {
  auto host = platform::create_tray_host(listener_window_class);
  if (!host)
    return std::unexpected(host.error());
  const auto opener = settings_program_opener();
  return run_tray(**host, std::move(inputs), opener);
}

} // namespace tessaline::tray
