#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/bin/settings/page_host.hpp"
#include "app/bin/settings/settings_backend.hpp"
#include "app/bin/settings/settings_loop.hpp"
#include "app/bin/settings/ui_event.hpp"
#include "app/bin/settings/ui_state.hpp"
#include "platform/top_level_window.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tessaline::settings_app {

inline constexpr std::string_view settings_mutex_name = "Local\\Brantmoor.Tessaline.Settings.v2";
inline constexpr std::string_view settings_blocked_by_update_prefix = "Tessaline Settings startup blocked by update: ";
inline constexpr std::string_view error_box_caption = "Tessaline";
inline constexpr std::uint64_t first_paint_timer = 1;
inline constexpr std::chrono::milliseconds first_paint_limit{15000};

// The held single-instance mutex; closing it is letting the object go.
class InstanceHandle {
public:
  virtual ~InstanceHandle() = default;
};
struct InstanceOwner {
  std::unique_ptr<InstanceHandle> handle;
};
// Another instance runs: the pane was handed to it (or the hand-over gave up); nothing is held.
struct AlreadyRunning {};
using SingleInstance = std::variant<InstanceOwner, AlreadyRunning>;

// The status poll thread, joined by calling `join` (a thread that died is not waited for twice).
struct PollThread {
  std::function<void()> join;
};

// What start-up calls out to; default_settings_services() gives the program's own, tests replace members.
struct SettingsServices {
  // The update start-up gate without successor arguments; an error is the refusal's reason.
  std::function<Result<void>(std::span<const std::string> arguments)> check_update_startup;
  std::function<void()> start_logging;
  std::function<void()> set_dpi_awareness;
  std::function<Result<SingleInstance>(std::uint64_t pane_code)> ensure_single_instance;
  // The UI thread's COM apartment.
  std::function<Result<void>()> co_initialize;
  std::function<void()> co_uninitialize;
  // The main window with its host child, hidden.
  std::function<Result<std::unique_ptr<platform::TopLevelWindow>>()> create_window;
  std::function<void(std::unique_ptr<platform::TopLevelWindow>)> destroy_window;
  std::function<std::unique_ptr<SettingsBackend>()> init_backend;
  std::function<Result<std::unique_ptr<PageHost>>(platform::TopLevelWindow& window, UiEventSender sender)>
      create_webview;
  std::function<PollThread(UiEventSender sender, channels::Receiver<PollWake> wake)> start_poll_thread;
  std::function<Result<void>(UiState& state, channels::Receiver<UiEvent>& events, channels::Sender<PollWake> wake)>
      run_loop;
  // The error box: the text, caption "Tessaline", an error icon; waits for the user.
  std::function<void(std::optional<std::uint64_t> owner, std::string_view text)> show_error_box;
};

// The program's own services: the update gate, standard-error logging, the single-instance mutex with the pane
// hand-over, the settings window and the UI loop.
SettingsServices default_settings_services();

// What the command line asks for.
struct StartRequest {
  int pane_index = 0;
  std::uint64_t pane_code = 0;
  bool check_updates = false;
  bool operator==(const StartRequest&) const = default;
};

// The first option of the table that occurs anywhere among `arguments` (the program's path included) wins.
StartRequest read_start_request(std::span<const std::string> arguments);
std::uint64_t pane_code_of_index(int pane_index);

// The program from its first instruction to its end; every path ends normally, errors shown in the error box.
void settings_main(std::span<const std::string> arguments, SettingsServices services);

} // namespace tessaline::settings_app
