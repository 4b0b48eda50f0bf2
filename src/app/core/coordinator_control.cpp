/*
 * Takes the settings window's request from the inbox, or a selection that had to wait, and carries
 * it out on the coordinator's links. Both paths meet in carry_out, which lends a short-lived
 * adapter to carry_out_control_request; that function calls back into the adapter for the actions,
 * and the status is updated after it returns. The waiting selection has a single slot, which a
 * newer inbox request empties. A link that refuses an action is logged, while forgetting an iPad
 * can also hand an error text back to the caller.
 */
#include "app/core/coordinator_state.hpp"

#include "support/coroutine_frames.hpp"

#include <spdlog/spdlog.h>

#include "app/core/cable_status.hpp"
#include "app/core/connection_status.hpp"
#include "app/core/control_requests.hpp"
#include "app/core/paired_ipads.hpp"
#include "app/core/wifi_schedule.hpp"

namespace tessaline::core {

// The coordinator's links as the Settings requests reach them: each action is carried out when the request calls
// it, waits included.
class Coordinator::ControlLinks final : public ControlActions {
public:
  explicit ControlLinks(Coordinator& coordinator) : coordinator_(coordinator), links_(coordinator.links_) {}

  bool wifi_lists(const std::string& id) override { return is_wifi_device_id(id); }
  // An iPad that Wi-Fi does not see may still be there over Bluetooth.
  asio::awaitable<void> connect_wifi(const std::string& id) override {
    const auto bluetooth = bluetooth_rows(coordinator_.known_devices_);
    if (links_.wifi->connect_endpoint(id, bluetooth))
      co_return;
    // With no Bluetooth twin either, the request ends here and the current selection stays as it
    // is.
    if (auto twin = links_.wifi->bluetooth_twin_for_endpoint(id, bluetooth))
      choose_bluetooth_device(*twin);
  }
  asio::awaitable<void> select_bluetooth_device(const std::string& id) override {
    choose_bluetooth_device(id);
    // Nothing is waited for, but the co_return is what makes this a coroutine; its body runs once
    // the caller awaits it.
    co_return;
  }
  asio::awaitable<void> clear_bluetooth_device() override {
    choose_bluetooth_device(std::nullopt);
    co_return;
  }
  asio::awaitable<void> disconnect(records::TransportKind transport) override {
    switch (transport) {
    case records::TransportKind::Usb:
      co_await coordinator_.end_cable_session();
      // The pause is noted only after the session has ended, so the record is not locked while the
      // cable is still stopping.
      if (auto record = records::lock_status(*coordinator_.inputs_.status))
        pause_cable(**record);
      spdlog::info("[control] ended the cable session at the Settings window's request");
      break;
    case records::TransportKind::Bluetooth:
      choose_bluetooth_device(std::nullopt);
      break;
    case records::TransportKind::Wifi:
      end_wifi_session(*links_.wifi);
      break;
    }
  }
  asio::awaitable<void> reconnect_cable() override {
    if (auto started = co_await coordinator_.start_usb(); !started)
      spdlog::warn("[usb] failed to reconnect the cable: {}", started.error().message);
  }
  asio::awaitable<void> confirm_pairing(records::TransportKind transport, const std::string& attempt_id) override {
    answer_pairing(transport, attempt_id, true);
    co_return;
  }
  asio::awaitable<void> cancel_pairing(records::TransportKind transport, const std::string& attempt_id) override {
    answer_pairing(transport, attempt_id, false);
    co_return;
  }
  // The Wi-Fi manager forgets first: it knows the lab peers and the running session's lock. What it does not know
  // is looked up among the production peers by their listed id.
  asio::awaitable<std::optional<std::string>> forget(const std::string& endpoint) override {
    auto& status = *coordinator_.inputs_.status;
    auto directory = trust_peer_directory(*links_.trust.store);
    auto forgotten = links_.wifi->forget_wifi_peer(endpoint);
    if (!forgotten)
      co_return forgotten.error().message;
    // Stays empty for a lab peer, and Bluetooth is then not told of the removal.
    std::optional<protocol::PeerId> production_peer;
    std::vector<std::string> removed_ids;
    if (forgotten->removed) {
      if (!forgotten->lab)
        production_peer = forgotten->peer_id;
      // One Wi-Fi peer can be listed under several endpoints; all of them go, not just the one the
      // request named.
      removed_ids = forgotten->endpoints;
    } else {
      auto peers = directory->list_peers();
      if (!peers)
        co_return peers.error().message;
      // The projection turns each peer into its listed id before comparing, so the endpoint must
      // match that id exactly.
      auto peer = std::ranges::find(*peers, endpoint, paired_device_id);
      if (peer == peers->end())
        co_return "no paired iPad has the endpoint " + endpoint;
      // Up to here a failure returns its text and leaves the status untouched. Once the trust is
      // removed, later failures are only logged and the request still counts as done.
      if (auto removed = links_.trust.store->remove_peer(peer->peer_id); !removed)
        co_return removed.error().message;
      production_peer = peer->peer_id;
      removed_ids.push_back(endpoint);
    }
    if (production_peer) {
      if (auto told = links_.bluetooth->transport->notify_forgotten(*production_peer); !told)
        spdlog::warn("[bluetooth] failed to forget the iPad: {}", told.error().message());
    }
    if (auto published = publish_paired_ipads(*directory, links_.wifi.get(), coordinator_.known_devices_, status);
        !published)
      spdlog::warn("[trust] failed to publish paired iPads: {}", published.error().message);
    // The lock lasts only for this statement; forget_removed_tablets below takes it again for
    // itself.
    if (auto record = records::lock_status(status))
      records::update_reconnect_target(**record, coordinator_.config_.preferred_device_id);
    if (!removed_ids.empty())
      coordinator_.forget_removed_tablets(removed_ids);
    co_return std::nullopt;
  }
  asio::awaitable<void> refresh_discovery() override {
    links_.wifi->refresh_discovery();
    co_await refresh_bluetooth();
  }
  asio::awaitable<void> retry_transports() override { co_await refresh_bluetooth(); }
  asio::awaitable<void> defer_selection(const records::ControlRequest& request) override {
    // Copied, because the request belongs to the caller; retry_deferred_selection picks it up
    // later. A second deferral replaces the first.
    coordinator_.deferred_selection_ = request;
    co_return;
  }

private:
  // No id means clear the selection.
  void choose_bluetooth_device(const std::optional<std::string>& id) {
    const auto& bluetooth = *links_.bluetooth->transport;
    auto selected = id ? bluetooth.select_device(*id) : bluetooth.clear_device_selection();
    if (!selected)
      spdlog::warn("[bluetooth] failed to update device selection: {}", selected.error().message());
  }

  asio::awaitable<void> refresh_bluetooth() {
    // Without a Bluetooth transport a refresh is a quiet no-op, not a failure.
    if (!links_.bluetooth || !links_.bluetooth->transport)
      co_return;
    if (auto refreshed = co_await links_.bluetooth->transport->refresh(); !refreshed)
      spdlog::warn("[bluetooth] refresh failed: {}", refreshed.error().message());
  }

  void answer_pairing(records::TransportKind transport, const std::string& attempt_id, bool accept) {
    // Wi-Fi pairings are answered by the Wi-Fi manager, the other two through their transport,
    // which pairing_link finds.
    if (transport == records::TransportKind::Wifi) {
      if (!links_.wifi->answer_pairing(attempt_id, accept))
        spdlog::warn("[control] the Wi-Fi session took no pairing answer");
      return;
    }
    const auto* link = pairing_link(transport);
    if (!link)
      return;
    auto answered = accept ? link->confirm_pairing(attempt_id) : link->cancel_pairing(attempt_id);
    if (!answered)
      spdlog::warn("[control] failed to {} pairing: {}", accept ? "confirm" : "cancel", answered.error().message());
  }

  // The pointer is borrowed from links_. It is null for Wi-Fi, and for a cable or Bluetooth link
  // without a transport; the answer is then dropped.
  const transport::Transport* pairing_link(records::TransportKind transport) const {
    switch (transport) {
    case records::TransportKind::Usb:
      return links_.usb.get();
    case records::TransportKind::Bluetooth:
      return links_.bluetooth->transport.get();
    case records::TransportKind::Wifi:
      break;
    }
    return nullptr;
  }

  Coordinator& coordinator_;
  Links& links_;
};

asio::awaitable<void> Coordinator::poll_control_inbox() {
  auto request = services_.control_inbox->poll_control_inbox();
  // Two layers: the outer one fails when the inbox could not be read, the inner one is empty when
  // no request was waiting. Neither case disturbs a deferred selection.
  if (!request) {
    spdlog::warn("[control] failed to consume Settings command: {}", request.error().message);
    co_return;
  }
  if (!*request)
    co_return;
  // The user's newest request takes the place of a selection still waiting.
  deferred_selection_.reset();
  co_await carry_out(**request);
}

asio::awaitable<void> Coordinator::retry_deferred_selection() {
  if (!deferred_selection_)
    co_return;
  // The slot is emptied before the request runs, because carrying it out may defer it again
  // through defer_selection. Resetting afterwards would erase that new deferral and the selection
  // would never be retried.
  const records::ControlRequest request = std::move(*deferred_selection_);
  deferred_selection_.reset();
  co_await carry_out(request);
}

asio::awaitable<void> Coordinator::carry_out(const records::ControlRequest& request) {
  // The adapter lives in this coroutine's frame, so it stays valid through every wait inside the
  // call and is gone when the request is done.
  ControlLinks control(*this);
  co_await carry_out_control_request(request, *inputs_.status, control);
  status_.update();
}

// A forgotten iPad is no longer the one to reconnect to, nor a tablet config.toml remembers.
void Coordinator::forget_removed_tablets(std::span<const std::string> removed_ids) {
  if (!links_.bluetooth || !links_.bluetooth->transport)
    return;
  if (auto cleared = clear_removed_tablet_selection(config_.preferred_device_id, *links_.bluetooth->transport,
                                                    removed_ids, *services_.config_files);
      !cleared)
    spdlog::warn("[config] failed to forget removed tablets: {}", cleared.error().message);
  // Runs even if the clearing above failed, so the reconnect target follows whatever preferred id
  // the configuration holds by then.
  if (auto record = records::lock_status(*inputs_.status))
    records::update_reconnect_target(**record, config_.preferred_device_id);
}

} // namespace tessaline::core
