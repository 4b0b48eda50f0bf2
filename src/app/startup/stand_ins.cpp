#include "app/startup/stand_ins.hpp"

#include <array>
#include <utility>

#include "app/config/config_members.hpp"
#include "app/core/save_matched_aspect_region.hpp"
#include "app/records/device_entry.hpp"
#include "support/channels/queue.hpp"

namespace tessaline::startup {
namespace {

using transport::TransportResult;

class NoRadioTransport final : public transport::Transport {
public:
  asio::awaitable<TransportResult<void>> start() const override {
    co_return transport::transport_error("no Bluetooth radio");
  }
  asio::awaitable<TransportResult<void>> resume() const override {
    co_return transport::transport_error("no Bluetooth radio");
  }
  asio::awaitable<void> stop() const override { co_return; }
  transport::LiveSession live_session() const override { return {}; }
  void set_event_sink(transport::SharedEventSink) const override {}
  TransportResult<void> confirm_pairing(std::string) const override {
    return transport::transport_error("no active Bluetooth session");
  }
  TransportResult<void> cancel_pairing(std::string) const override {
    return transport::transport_error("no active Bluetooth session");
  }
  TransportResult<void> publish_active_area(protocol::ActiveArea) const override {
    return transport::transport_error("no iPad overlay session is active");
  }
};

class IdleWifiManager final : public core::WifiManager {
public:
  std::vector<records::DeviceEntry> device_list(std::span<const records::DeviceEntry> bluetooth_devices) override {
    return {bluetooth_devices.begin(), bluetooth_devices.end()};
  }
  std::vector<records::DeviceEntry> lab_peers() override { return {}; }
  void offer_active_area(const protocol::ActiveArea&) override {}
  bool is_ready() override { return false; }
  void periodic_step() override {}
  void upkeep() override {}
  void set_known_devices(std::span<const records::DeviceEntry>, std::optional<protocol::PeerId>) override {}
  void clear_selection_flag() override {}
  asio::awaitable<void> shutdown() override { co_return; }
};

class EmptyInbox final : public core::ControlRequestInbox {
public:
  Result<std::optional<records::ControlRequest>> poll_control_inbox() override {
    return std::optional<records::ControlRequest>{};
  }
};

class UnknownForeground final : public core::ForegroundDetector {
public:
  Result<core::ForegroundApp> identify() override { return fail("foreground application unknown"); }
  Result<std::uint64_t> foreground_window() override { return fail("foreground application unknown"); }
};

class KeyStateClutch final : public core::KeyboardClutch {
public:
  explicit KeyStateClutch(std::unique_ptr<platform::KeyState> keys) : keys_(std::move(keys)) {
    auto [tx, rx] = channels::unbounded<core::ClutchMessage>();
    tx_.emplace(std::move(tx));
    rx_.emplace(std::move(rx));
  }

  Result<void> start() override {
    if (!keys_)
      return fail("keyboard state is unavailable");
    return {};
  }
  void stop() override { tx_.reset(); }

  Result<void> configure(std::string_view key_name, bool enabled) override {
    const auto vk = clutch_key_vk(key_name);
    if (!vk)
      return fail("unknown draw-clutch key '{}'", key_name);
    vk_ = *vk;
    enabled_ = enabled;
    if (!enabled_)
      report(false);
    return {};
  }

  bool is_held() override { return enabled_ && keys_ && keys_->is_held(vk_); }

  channels::Receiver<core::ClutchMessage> take_messages() override {
    auto rx = std::move(*rx_);
    rx_.reset();
    return rx;
  }

  void poll() override { report(is_held()); }

private:
  void report(bool held) {
    if (held == held_)
      return;
    held_ = held;
    if (tx_)
      (void)tx_->try_send(held ? 1 : 0);
  }

  std::unique_ptr<platform::KeyState> keys_;
  std::optional<channels::Sender<core::ClutchMessage>> tx_;
  std::optional<channels::Receiver<core::ClutchMessage>> rx_;
  std::uint16_t vk_ = 0xA0;
  bool enabled_ = false;
  bool held_ = false;
};

class LockedConfigFiles final : public core::ConfigFiles {
public:
  Result<void> save_matched_aspect_region(std::span<const injector::DisplayEntry> displays,
                                          const core::MatchedAspectRegion& matched) override {
    return core::save_matched_aspect_region(displays, matched);
  }
  Result<void> refresh_display_profiles(config::Config& config,
                                        std::span<const injector::DisplayEntry> displays) override {
    return config::refresh_display_profiles(config, displays);
  }
  Result<void> forget_tablets_in_config(std::span<const std::string> tablet_ids) override {
    return config::clear_removed_preferred_device({}, tablet_ids);
  }
};

} // namespace

std::shared_ptr<const transport::Transport> no_radio_bluetooth_transport() {
  return std::make_shared<const NoRadioTransport>();
}

std::unique_ptr<core::WifiManager> idle_wifi_manager() { return std::make_unique<IdleWifiManager>(); }

Result<void> MemoryStatusSnapshot::write(const records::StatusRecord& record) {
  last_ = record;
  ++writes_;
  return {};
}

void MemoryStatusSnapshot::remove() { last_.reset(); }

std::unique_ptr<core::ControlRequestInbox> empty_control_inbox() { return std::make_unique<EmptyInbox>(); }

std::unique_ptr<core::ForegroundDetector> unknown_foreground() { return std::make_unique<UnknownForeground>(); }

std::optional<std::uint16_t> clutch_key_vk(std::string_view key_name) {
  static constexpr std::array<std::pair<std::string_view, std::uint16_t>, 6> keys{{{"LeftShift", 0xA0},
                                                                                   {"RightShift", 0xA1},
                                                                                   {"LeftControl", 0xA2},
                                                                                   {"RightControl", 0xA3},
                                                                                   {"LeftAlt", 0xA4},
                                                                                   {"RightAlt", 0xA5}}};
  for (const auto& [name, vk] : keys)
    if (name == key_name)
      return vk;
  return std::nullopt;
}

std::unique_ptr<core::KeyboardClutch> key_state_clutch(std::unique_ptr<platform::KeyState> keys) {
  return std::make_unique<KeyStateClutch>(std::move(keys));
}

std::unique_ptr<core::ConfigFiles> locked_config_files() { return std::make_unique<LockedConfigFiles>(); }

} // namespace tessaline::startup
