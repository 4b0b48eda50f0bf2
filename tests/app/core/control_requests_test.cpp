#include "app/core/control_requests.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "support/coroutine_frames.hpp"

namespace tessaline::core {
namespace {

using namespace records::command;
using records::TransportKind;

// Writes down every call it receives.
class RecordingActions final : public ControlActions {
public:
  bool wifi_lists(const std::string& id) override { return id.starts_with("wifi:"); }
  asio::awaitable<void> connect_wifi(const std::string& id) override {
    calls.push_back("wifi connect " + id);
    co_return;
  }
  asio::awaitable<void> select_bluetooth_device(const std::string& id) override {
    calls.push_back("bluetooth select " + id);
    co_return;
  }
  asio::awaitable<void> clear_bluetooth_device() override {
    calls.push_back("bluetooth select none");
    co_return;
  }
  asio::awaitable<void> disconnect(TransportKind transport) override {
    calls.push_back("disconnect " + name(transport));
    co_return;
  }
  asio::awaitable<void> reconnect_cable() override {
    calls.push_back("reconnect cable");
    co_return;
  }
  asio::awaitable<void> confirm_pairing(TransportKind transport, const std::string& attempt) override {
    calls.push_back("confirm " + name(transport) + " " + attempt);
    co_return;
  }
  asio::awaitable<void> cancel_pairing(TransportKind transport, const std::string& attempt) override {
    calls.push_back("cancel " + name(transport) + " " + attempt);
    co_return;
  }
  asio::awaitable<std::optional<std::string>> forget(const std::string& endpoint) override {
    calls.push_back("forget " + endpoint);
    if (endpoint == "wifi:unknown")
      co_return "not a paired iPad";
    co_return std::nullopt;
  }
  asio::awaitable<void> refresh_discovery() override {
    calls.push_back("refresh");
    co_return;
  }
  asio::awaitable<void> retry_transports() override {
    calls.push_back("retry");
    co_return;
  }
  asio::awaitable<void> defer_selection(const records::ControlRequest& request) override {
    calls.push_back("defer " + std::get<SelectForRevision>(request.command).id);
    co_return;
  }

  std::vector<std::string> calls;

private:
  static std::string name(TransportKind kind) {
    return kind == TransportKind::Usb ? "usb" : kind == TransportKind::Wifi ? "wifi" : "bluetooth";
  }
};

constexpr std::uint64_t revision = 77;
const records::RequestTime asked{1700000000000, 12};

records::StatusRecord idle_record() {
  records::StatusRecord record;
  record.connection_revision = revision;
  record.discovered_devices = {{"wifi:a", "Ann", -50, true, {}, {}, false, false},
                               {"bt:b", "Bob", -60, false, {}, {}, false, false}};
  return record;
}

records::StatusRecord pairing_record() {
  auto record = idle_record();
  record.transport = TransportKind::Bluetooth;
  record.pairing_attempt_id = "attempt-1";
  record.pairing_device = "Bob";
  return record;
}

records::StatusRecord connected_record() {
  auto record = idle_record();
  record.connected = true;
  record.transport = TransportKind::Usb;
  record.wireless_device_id = "wifi:a";
  return record;
}

// A trusted iPad on the cable, listed under its Wi-Fi row's id.
records::StatusRecord cabled_record(records::WiredState state) {
  auto record = idle_record();
  record.usb_attachment = records::UsbAttachment{std::string(64, 'f'), "wifi:a", "iPad (USB-C)", true, state};
  return record;
}

TEST(ControlRequests, WhatEachCommandDoes) {
  const records::PublishedUpdateState current{records::CurrentUpdateState{5}};
  struct Case {
    std::string name;
    records::StatusRecord record;
    records::ControlCommand command;
    std::vector<std::string> calls;
    std::function<void(const records::StatusRecord&)> check = [](const records::StatusRecord&) {};
  };
  const std::vector<Case> cases = {
      {"select a Wi-Fi iPad", idle_record(), SelectForRevision{"wifi:a", revision}, {"wifi connect wifi:a"}},
      {"select a Bluetooth iPad", idle_record(), SelectForRevision{"bt:b", revision}, {"bluetooth select bt:b"}},
      {"select for an old revision", idle_record(), SelectForRevision{"bt:b", revision - 1}, {}},
      // For the revision the user saw, a selection that may not start yet waits for its link or its row.
      {"select while connected", connected_record(), SelectForRevision{"bt:b", revision}, {"defer bt:b"}},
      {"select an unlisted device", idle_record(), SelectForRevision{"bt:zz", revision}, {"defer bt:zz"}},
      {"select the cabled iPad whose session the user ended",
       cabled_record(records::WiredState::Disconnected),
       SelectForRevision{"wifi:a", revision},
       {"reconnect cable"}},
      {"select the cabled iPad while it connects",
       cabled_record(records::WiredState::Connecting),
       SelectForRevision{"wifi:a", revision},
       {"defer wifi:a"}},
      {"select another iPad beside a paused cable",
       cabled_record(records::WiredState::Disconnected),
       SelectForRevision{"bt:b", revision},
       {"bluetooth select bt:b"}},
      {"cancel the pending connection",
       [] {
         auto r = idle_record();
         r.pending_device = "bt:b";
         return r;
       }(),
       CancelPending{"bt:b", revision},
       {"bluetooth select none"},
       [](const records::StatusRecord& r) { EXPECT_FALSE(r.pending_device); }},
      {"cancel another pending device",
       [] {
         auto r = idle_record();
         r.pending_device = "bt:b";
         return r;
       }(),
       CancelPending{"bt:c", revision},
       {},
       [](const records::StatusRecord& r) { EXPECT_EQ(r.pending_device, "bt:b"); }},
      {"disconnect the cable", connected_record(), DisconnectForRevision{revision}, {"disconnect usb"}},
      {"disconnect for an old revision", connected_record(), DisconnectForRevision{revision + 1}, {}},
      {"disconnect with nothing connected", idle_record(), DisconnectForRevision{revision}, {}},
      {"forget the connected iPad",
       connected_record(),
       ForgetForRevision{revision},
       {"forget wifi:a"},
       [](const records::StatusRecord& r) {
         EXPECT_EQ(r.forget_result, (records::ForgetResult{asked, std::nullopt}));
       }},
      {"forget for an old revision", connected_record(), ForgetForRevision{1}, {}},
      {"Bluetooth off", idle_record(), DisconnectBluetooth{}, {"bluetooth select none"}},
      {"Bluetooth device", idle_record(), SelectBluetoothDevice{"bt:b"}, {"bluetooth select bt:b"}},
      {"retry", idle_record(), RetryTransports{}, {"retry"}},
      {"retry for the revision", idle_record(), RetryTransportsForRevision{revision}, {"retry"}},
      {"retry for an old revision", idle_record(), RetryTransportsForRevision{3}, {}},
      {"rescan", idle_record(), Rescan{}, {"refresh"}},
      {"refresh for the revision", idle_record(), RefreshDiscoveryForRevision{revision}, {"refresh"}},
      {"refresh for an old revision", idle_record(), RefreshDiscoveryForRevision{revision - 5}, {}},
      {"bare confirmation ignored",
       pairing_record(),
       ConfirmPairing{},
       {},
       [](const records::StatusRecord& r) { EXPECT_FALSE(r.pairing_confirmed_on_windows); }},
      {"bare cancel cancels the running attempt", pairing_record(), CancelPairing{}, {"cancel bluetooth attempt-1"}},
      {"bare cancel without a pairing", idle_record(), CancelPairing{}, {}},
      {"confirm the attempt",
       pairing_record(),
       ConfirmPairingForAttempt{"attempt-1"},
       {"confirm bluetooth attempt-1"},
       [](const records::StatusRecord& r) { EXPECT_TRUE(r.pairing_confirmed_on_windows); }},
      {"confirm another attempt",
       pairing_record(),
       ConfirmPairingForAttempt{"attempt-0"},
       {},
       [](const records::StatusRecord& r) { EXPECT_FALSE(r.pairing_confirmed_on_windows); }},
      {"cancel the attempt", pairing_record(), CancelPairingForAttempt{"attempt-1"}, {"cancel bluetooth attempt-1"}},
      {"cancel another attempt", pairing_record(), CancelPairingForAttempt{"x"}, {}},
      {"forget a device",
       idle_record(),
       ForgetDevice{"wifi:a"},
       {"forget wifi:a"},
       [](const records::StatusRecord& r) {
         EXPECT_EQ(r.forget_result, (records::ForgetResult{asked, std::nullopt}));
       }},
      {"forget fails",
       idle_record(),
       ForgetDevice{"wifi:unknown"},
       {"forget wifi:unknown"},
       [](const records::StatusRecord& r) {
         EXPECT_EQ(r.forget_result, (records::ForgetResult{asked, "not a paired iPad"}));
       }},
      {"publish the update state",
       idle_record(),
       PublishUpdateState{current},
       {},
       [&](const records::StatusRecord& r) { EXPECT_EQ(r.update_state, current); }},
  };
  for (const auto& c : cases) {
    records::SharedStatus status(c.record);
    RecordingActions actions;
    const records::ControlRequest request{asked, c.command};
    bool finished = false;
    asio::io_context io;
    asio::co_spawn(io, carry_out_control_request(request, status, actions),
                   [&](std::exception_ptr) { finished = true; });
    io.run();
    EXPECT_TRUE(finished) << c.name;
    EXPECT_EQ(actions.calls, c.calls) << c.name;
    auto record = records::lock_status(status);
    ASSERT_TRUE(record) << c.name;
    SCOPED_TRACE(c.name);
    c.check(**record);
  }
}

} // namespace
} // namespace tessaline::core
