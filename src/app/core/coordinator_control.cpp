#include "app/core/coordinator_state.hpp"

#include "support/coroutine_frames.hpp"

#include <spdlog/spdlog.h>

#include "app/core/cable_status.hpp"
#include "app/core/connection_status.hpp"
#include "app/core/control_requests.hpp"
#include "app/core/paired_ipads.hpp"
#include "app/core/wifi_schedule.hpp"

namespace tessaline::core {
namespace {

// The coordinator's links as the Settings requests reach them. Stopping the cable is a wait, so it is only noted
// here and done by the caller.
class LinkControl final : public ControlActions {
public:
  LinkControl(Links& links, std::vector<records::DeviceEntry>& known_devices, records::SharedStatus& status,
              std::string preferred_device_id)
      : links_(links), known_devices_(known_devices), status_(status),
        preferred_device_id_(std::move(preferred_device_id)) {}

  bool stop_usb_requested() const { return stop_usb_; }
  bool start_usb_requested() const { return start_usb_; }

  bool wifi_lists(const std::string& id) override { return is_wifi_device_id(id); }
  // An iPad that Wi-Fi does not see may still be there over Bluetooth.
  void connect_wifi(const std::string& id) override {
    const auto bluetooth = bluetooth_rows(known_devices_);
    if (links_.wifi->connect_endpoint(id, bluetooth))
      return;
    if (auto twin = links_.wifi->bluetooth_twin_for_endpoint(id, bluetooth))
      select_bluetooth_device(*twin);
  }
  void select_bluetooth_device(const std::optional<std::string>& id) override {
    const auto& bluetooth = *links_.bluetooth->transport;
    auto selected = id ? bluetooth.select_device(*id) : bluetooth.clear_device_selection();
    if (!selected)
      spdlog::warn("[bluetooth] failed to update device selection: {}", selected.error().message());
  }
  void disconnect(records::TransportKind transport) override {
    switch (transport) {
    case records::TransportKind::Usb:
      stop_usb_ = true;
      break;
    case records::TransportKind::Bluetooth:
      select_bluetooth_device(std::nullopt);
      break;
    case records::TransportKind::Wifi:
      end_wifi_session(*links_.wifi);
      break;
    }
  }
  void reconnect_cable() override { start_usb_ = true; }
  void confirm_pairing(records::TransportKind transport, const std::string& attempt_id) override {
    if (transport == records::TransportKind::Wifi) {
      if (!links_.wifi->answer_pairing(attempt_id, true))
        spdlog::warn("[control] the Wi-Fi session took no pairing answer");
      return;
    }
    if (const auto* link = pairing_link(transport)) {
      if (auto confirmed = link->confirm_pairing(attempt_id); !confirmed)
        spdlog::warn("[control] failed to confirm pairing: {}", confirmed.error().message());
    }
  }
  void cancel_pairing(records::TransportKind transport, const std::string& attempt_id) override {
    if (transport == records::TransportKind::Wifi) {
      if (!links_.wifi->answer_pairing(attempt_id, false))
        spdlog::warn("[control] the Wi-Fi session took no pairing answer");
      return;
    }
    if (const auto* link = pairing_link(transport)) {
      if (auto cancelled = link->cancel_pairing(attempt_id); !cancelled)
        spdlog::warn("[control] failed to cancel pairing: {}", cancelled.error().message());
    }
  }
  // The Wi-Fi manager forgets first: it knows the lab peers and the running session's lock. What it does not know
  // is looked up among the production peers by their listed id.
  std::optional<std::string> forget(const std::string& endpoint) override {
    auto directory = trust_peer_directory(*links_.trust.store);
    auto forgotten = links_.wifi->forget_wifi_peer(endpoint);
    if (!forgotten)
      return forgotten.error().message;
    std::optional<protocol::PeerId> production_peer;
    if (forgotten->removed) {
      if (!forgotten->lab)
        production_peer = forgotten->peer_id;
      removed_ids_.insert(removed_ids_.end(), forgotten->endpoints.begin(), forgotten->endpoints.end());
    } else {
      auto peers = directory->list_peers();
      if (!peers)
        return peers.error().message;
      auto peer = std::ranges::find(*peers, endpoint, paired_device_id);
      if (peer == peers->end())
        return "no paired iPad has the endpoint " + endpoint;
      if (auto removed = links_.trust.store->remove_peer(peer->peer_id); !removed)
        return removed.error().message;
      production_peer = peer->peer_id;
      removed_ids_.push_back(endpoint);
    }
    if (production_peer) {
      if (auto told = links_.bluetooth->transport->notify_forgotten(*production_peer); !told)
        spdlog::warn("[bluetooth] failed to forget the iPad: {}", told.error().message());
    }
    if (auto published = publish_paired_ipads(*directory, links_.wifi.get(), known_devices_, status_); !published)
      spdlog::warn("[trust] failed to publish paired iPads: {}", published.error().message);
    if (auto record = records::lock_status(status_))
      records::update_reconnect_target(**record, preferred_device_id_);
    return std::nullopt;
  }
  void refresh_discovery() override {
    links_.wifi->refresh_discovery();
    refresh_bluetooth_ = true;
  }
  void retry_transports() override { refresh_bluetooth_ = true; }
  void defer_selection(const records::ControlRequest& request) override { deferred_ = request; }

  bool bluetooth_refresh_requested() const { return refresh_bluetooth_; }
  std::optional<records::ControlRequest> take_deferred() { return std::move(deferred_); }
  // The ids that named the iPads forgotten by this request.
  const std::vector<std::string>& removed_ids() const { return removed_ids_; }

private:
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

  Links& links_;
  std::vector<records::DeviceEntry>& known_devices_;
  records::SharedStatus& status_;
  std::string preferred_device_id_;
  bool stop_usb_ = false;
  bool start_usb_ = false;
  bool refresh_bluetooth_ = false;
  std::vector<std::string> removed_ids_;
  std::optional<records::ControlRequest> deferred_;
};

} // namespace

asio::awaitable<void> Coordinator::poll_control_inbox() {
  auto request = services_.control_inbox->poll_control_inbox();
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
  const records::ControlRequest request = std::move(*deferred_selection_);
  deferred_selection_.reset();
  co_await carry_out(request);
}

asio::awaitable<void> Coordinator::carry_out(const records::ControlRequest& request) {
  LinkControl control(links_, known_devices_, *inputs_.status, config_.preferred_device_id);
  carry_out_control_request(request, *inputs_.status, control);
  deferred_selection_ = control.take_deferred();
  if (!control.removed_ids().empty())
    forget_removed_tablets(control.removed_ids());
  if (control.bluetooth_refresh_requested() && links_.bluetooth && links_.bluetooth->transport) {
    if (auto refreshed = co_await links_.bluetooth->transport->refresh(); !refreshed)
      spdlog::warn("[bluetooth] refresh failed: {}", refreshed.error().message());
  }
  if (control.stop_usb_requested()) {
    co_await end_cable_session();
    if (auto record = records::lock_status(*inputs_.status))
      pause_cable(**record);
    spdlog::info("[control] ended the cable session at the Settings window's request");
  }
  if (control.start_usb_requested()) {
    if (auto started = co_await start_usb(); !started)
      spdlog::warn("[usb] failed to reconnect the cable: {}", started.error().message);
  }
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
  if (auto record = records::lock_status(*inputs_.status))
    records::update_reconnect_target(**record, config_.preferred_device_id);
}

} // namespace tessaline::core
