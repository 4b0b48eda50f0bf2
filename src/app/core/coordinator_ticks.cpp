#include "app/core/coordinator_state.hpp"

#include "support/coroutine_frames.hpp"

#include <spdlog/spdlog.h>

#include "app/core/display_change.hpp"
#include "app/core/paired_ipads.hpp"
#include "app/core/wifi_schedule.hpp"
#include "injector/display_enumeration.hpp"

namespace tessaline::core {

// Every 30 ms, first: the tray's last request and the settings window's selection still waiting for its link.
asio::awaitable<void> Coordinator::take_waiting_requests() {
  co_await take_pending_tray_request();
  co_await retry_deferred_selection();
}

// Every 30 ms, then: an expired device selection and the Wi-Fi step (wifi_schedule.hpp). New discovery changes the
// published device lists and the Wi-Fi fields of the status.
void Coordinator::on_fast_tick() {
  if (selection_deadline_ && clock_.steady_now() >= *selection_deadline_) {
    selection_deadline_.reset();
    links_.wifi->clear_follow_discovery();
    status_.update();
  }
  const bool other_link_current = link_choice_.current && *link_choice_.current != records::TransportKind::Wifi;
  if (run_wifi_step(*links_.wifi, !other_link_current)) {
    auto peers = trust_peer_directory(*links_.trust.store);
    if (auto published = publish_paired_ipads(*peers, links_.wifi.get(), known_devices_, *inputs_.status); !published)
      spdlog::warn("[trust] failed to refresh paired iPads: {}", published.error().message);
    if (auto record = records::lock_status(*inputs_.status))
      publish_wifi_availability(*links_.wifi, **record);
  }
}

// Every 500 ms: a new Bluetooth session when none runs, the settings inbox, config.toml and the Pencil shortcuts
// file.
asio::awaitable<void> Coordinator::on_slow_tick() {
  if (!links_.bluetooth->forwarder) {
    auto started = co_await run_transport_session(*links_.bluetooth);
    if (started) {
      links_.last_bluetooth_retry_error.reset();
    } else {
      // Logged once per distinct failure: a PC without a radio would otherwise warn twice a second.
      auto text = started.error().message();
      if (links_.last_bluetooth_retry_error != text)
        spdlog::warn("[bluetooth] retry failed to start: {}", text);
      links_.last_bluetooth_retry_error = std::move(text);
    }
  }
  co_await poll_control_inbox();
  look_at_config_file();
  if (reload_shortcuts_if_changed(mapping_.shortcuts, config_, *services_.shortcut_source, *services_.gesture_matcher))
    spdlog::info("[shortcuts] Pencil shortcuts reloaded");
}

// A configuration file changed since the last look is applied (the watcher skips the look while the settings
// window holds the file's lock).
void Coordinator::look_at_config_file() {
  if (!services_.watch_config_file)
    return;
  if (auto next = config::watch_config(config_, config_watch_))
    apply_config(std::move(*next));
}

// Every 5 s: the displays again; an unchanged desktop needs no new mapping (and no log line every five seconds).
void Coordinator::on_display_tick() {
  auto list = injector::list_displays(*services_.display_source);
  if (same_display_list(mapping_.displays, list))
    return;
  apply_new_displays(std::move(list), false);
}

} // namespace tessaline::core
