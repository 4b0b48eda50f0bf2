#include "app/bin/settings/settings_main.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace tessaline::settings_app {
namespace {

void write_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

} // namespace

void settings_main(std::span<const std::string> arguments, SettingsServices services) {
  // 1. An update holds the installation: nothing else runs, and nobody is shown a box.
  if (auto gate = services.check_update_startup(arguments); !gate) {
    write_stderr(fmt::format("{}{}\n", settings_blocked_by_update_prefix, gate.error().message));
    return;
  }
  // 2-4.
  services.start_logging();
  services.set_dpi_awareness();
  const auto request = read_start_request(arguments);

  // 5. One window per session: a second start hands its pane over and leaves.
  auto instance = services.ensure_single_instance(request.pane_code);
  if (!instance) {
    services.show_error_box(std::nullopt, instance.error().message);
    return;
  }
  auto* owner = std::get_if<InstanceOwner>(&*instance);
  if (owner == nullptr)
    return;
  std::unique_ptr<InstanceHandle> mutex = std::move(owner->handle);

  // 6.
  if (auto apartment = services.co_initialize(); !apartment) {
    mutex.reset();
    services.show_error_box(std::nullopt, apartment.error().message);
    return;
  }
  // 7.
  auto window = services.create_window();
  if (!window) {
    services.co_uninitialize();
    mutex.reset();
    services.show_error_box(std::nullopt, window.error().message);
    return;
  }
  std::unique_ptr<platform::TopLevelWindow> main_window = std::move(*window);

  {
    // 8-9.
    auto [sender, events] = make_ui_event_channel(main_window->poster());
    auto backend = services.init_backend();
    // 10.
    auto webview = services.create_webview(*main_window, sender);
    if (!webview) {
      backend.reset();
      {
        [[maybe_unused]] auto dropped_sender = std::move(sender);
        [[maybe_unused]] auto dropped_events = std::move(events);
      }
      services.destroy_window(std::move(main_window));
      services.co_uninitialize();
      mutex.reset();
      services.show_error_box(std::nullopt, webview.error().message);
      return;
    }
    // 11.
    UiState state{.backend = std::move(backend),
                  .sender = sender,
                  .last_snapshot = nullptr,
                  .webview = std::move(*webview),
                  .main_window = main_window.get(),
                  .current_pane = request.pane_index,
                  .wallpaper_generation = 0,
                  .last_wallpaper_display = std::nullopt,
                  .ready = false,
                  .painted = false,
                  .pending_update_check = request.check_updates,
                  .pencil_dialog_open = false,
                  .show_error_box = services.show_error_box};
    // 12-13.
    auto [poll_wake, poll_wake_receiver] = channels::unbounded<PollWake>();
    auto poll_thread = services.start_poll_thread(sender, std::move(poll_wake_receiver));
    { [[maybe_unused]] auto dropped = std::move(sender); }
    main_window->set_timer(first_paint_timer, first_paint_limit);
    // 14-15. The loop's end drops the poll-wake sender, which stops the poll thread.
    auto result = services.run_loop(state, events, std::move(poll_wake));
    if (poll_thread.join)
      poll_thread.join();
    // 16. The UI state goes first: it ends a running recording without telling the page.
    if (state.backend)
      (void)state.backend->stop_shortcut_recording();
    { [[maybe_unused]] UiState dropped = std::move(state); }
    services.destroy_window(std::move(main_window));
    services.co_uninitialize();
    mutex.reset();
    // 17. The window is gone: the box has no owner.
    if (!result)
      services.show_error_box(std::nullopt, result.error().message);
  }
}

} // namespace tessaline::settings_app
