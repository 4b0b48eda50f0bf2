#include <gtest/gtest.h>

#include "tests/app/core/coordinator_harness.hpp"
#include "transport/protocol/wifi_environment.hpp"

// The status names the iPad of the connected wireless link by the id its paired row has, so the settings window's
// "forget the connected iPad" forgets that iPad; the cable, and a link that has ended, name none.
namespace tessaline::core {
namespace {

using namespace std::chrono_literals;
using testing::CoordinatorRig;
using Event = transport::TransportEvent;

constexpr std::uint64_t wifi_generation = 5;
const std::string bluetooth_endpoint = "ble-id:bluetoothle#bluetoothle00:11:22:33:44:55-66:77:88:99:aa:bb";

protocol::PeerId studio_peer_id() {
  protocol::PeerId id{};
  for (std::size_t i = 0; i < id.size(); ++i)
    id[i] = static_cast<std::uint8_t>(0xa0 + i);
  return id;
}

// The Wi-Fi side as the test runs it: one session to the studio iPad until it is disconnected, and the endpoints
// the coordinator asked to forget.
struct WifiSide {
  std::optional<std::uint64_t> generation = wifi_generation;
  std::optional<channels::Sender<CoordinatorEvent>> events;
  std::vector<std::string> forgotten;
};

class OneSessionManager final : public startup::IdleWifiManager {
public:
  OneSessionManager(std::shared_ptr<WifiSide> side, const CoordinatorTrust& trust)
      : IdleWifiManager(trust), side_(std::move(side)) {}
  bool has_session() override { return side_->generation.has_value(); }
  std::optional<std::uint64_t> session_generation() override { return side_->generation; }
  std::optional<std::string> session_endpoint() override {
    if (!side_->generation)
      return std::nullopt;
    return protocol::wifi_endpoint(studio_peer_id());
  }
  std::optional<std::string> disconnect_session() override {
    side_->generation.reset();
    return std::nullopt;
  }
  Result<WifiForgetOutcome> forget_wifi_peer(const std::string& endpoint) override {
    side_->forgotten.push_back(endpoint);
    return IdleWifiManager::forget_wifi_peer(endpoint);
  }
  asio::awaitable<void> shutdown() override {
    side_->events.reset();
    co_return;
  }

private:
  std::shared_ptr<WifiSide> side_;
};

struct WirelessRig {
  CoordinatorRig rig;
  std::shared_ptr<WifiSide> side = std::make_shared<WifiSide>();

  WirelessRig() {
    rig.adjust_services = [side = side](CoordinatorServices& services) {
      services.make_wifi_manager = [side](const config::Config&, const CoordinatorTrust& trust,
                                          channels::Sender<CoordinatorEvent> events, const asio::any_io_executor&) {
        side->events.emplace(std::move(events));
        return std::make_unique<OneSessionManager>(side, trust);
      };
    };
    rig.start();
  }

  // The studio iPad as the trust store keeps it: paired over Wi-Fi it has no endpoint, over Bluetooth its
  // Bluetooth one.
  void pair(std::optional<std::string> endpoint) {
    ASSERT_TRUE(rig.trust_given);
    protocol::StoredPeer peer;
    peer.peer_id = studio_peer_id();
    peer.name = "Studio iPad";
    peer.endpoint = std::move(endpoint);
    ASSERT_TRUE(rig.trust_given->store->save_peer(peer));
  }

  void wifi_state(records::ConnectionState state) {
    ASSERT_TRUE(side->events);
    CoordinatorEvent item{SessionEvent{SessionEvent::State{std::move(state)}}, rig.virtual_clock.steady_now(),
                          wifi_generation, records::TransportKind::Wifi};
    ASSERT_EQ(side->events->try_send(std::move(item)), channels::TrySend::Sent);
    rig.settle();
  }
  void connect_wifi() { wifi_state(records::ConnectionState::connected("Studio iPad")); }
  // As the Bluetooth session reports it: the peer proves itself, then the link is connected.
  void connect_bluetooth() {
    rig.bluetooth_event(Event{Event::AuthenticatedPeer{studio_peer_id()}});
    rig.bluetooth_event(CoordinatorRig::connected("Studio iPad"));
  }

  void request(records::ControlCommand command, records::RequestTime time = {}) {
    {
      std::lock_guard hold(rig.inbox_requests->mutex);
      rig.inbox_requests->waiting.push_back(records::ControlRequest{time, std::move(command)});
    }
    rig.advance(500ms);
  }
};

bool studio_is_paired(CoordinatorRig& rig) {
  auto peers = rig.trust_given->store->peers();
  return peers && std::ranges::any_of(*peers, [](const auto& peer) { return peer.peer_id == studio_peer_id(); });
}

// Whichever link the iPad is connected over and however it was paired, the shown id is its paired row's, and
// forgetting the connected iPad forgets it: its trust goes, config.toml lets go of that id and the answer is shown.
TEST(CoordinatorWirelessId, TheConnectedWirelessIpadIsTheOneForgotten) {
  const std::string wifi_endpoint = protocol::wifi_endpoint(studio_peer_id());
  struct Case {
    std::string name;
    bool over_bluetooth;
    std::optional<std::string> stored_endpoint;
    std::string shown;
  };
  const Case cases[] = {
      {"Wi-Fi, paired over Wi-Fi", false, std::nullopt, wifi_endpoint},
      {"Wi-Fi, paired over Bluetooth", false, bluetooth_endpoint, bluetooth_endpoint},
      {"Bluetooth, paired over Bluetooth", true, bluetooth_endpoint, bluetooth_endpoint},
      {"Bluetooth, paired over Wi-Fi", true, std::nullopt, wifi_endpoint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WirelessRig wireless;
    wireless.pair(c.stored_endpoint);
    if (c.over_bluetooth)
      wireless.connect_bluetooth();
    else
      wireless.connect_wifi();

    auto status = wireless.rig.status_copy();
    ASSERT_TRUE(status.connected);
    EXPECT_EQ(status.transport, c.over_bluetooth ? records::TransportKind::Bluetooth : records::TransportKind::Wifi);
    EXPECT_EQ(status.wireless_device_id, c.shown);
    ASSERT_EQ(status.paired_devices.size(), 1u);
    EXPECT_EQ(status.paired_devices.front().id, c.shown);

    const records::RequestTime asked{1'700'000'000'123, 42};
    wireless.request(records::command::ForgetForRevision{status.connection_revision}, asked);

    EXPECT_EQ(wireless.side->forgotten, std::vector<std::string>{c.shown});
    EXPECT_FALSE(studio_is_paired(wireless.rig));
    {
      std::lock_guard hold(wireless.rig.forgotten_tablets->mutex);
      EXPECT_EQ(wireless.rig.forgotten_tablets->ids, std::vector<std::string>{c.shown});
    }
    status = wireless.rig.status_copy();
    EXPECT_EQ(status.forget_result, (records::ForgetResult{asked, std::nullopt}));
    EXPECT_TRUE(status.paired_devices.empty());
    ASSERT_TRUE(wireless.rig.shut_down());
  }
}

// A request made for an older connection revision still forgets nothing, now that an id is shown.
TEST(CoordinatorWirelessId, AForgetForAnOlderRevisionLeavesTheIpadPaired) {
  WirelessRig wireless;
  wireless.pair(std::nullopt);
  wireless.connect_wifi();
  const auto status = wireless.rig.status_copy();
  ASSERT_TRUE(status.wireless_device_id);
  ASSERT_GT(status.connection_revision, 0u);
  wireless.request(records::command::ForgetForRevision{status.connection_revision - 1});
  EXPECT_TRUE(wireless.side->forgotten.empty());
  EXPECT_TRUE(studio_is_paired(wireless.rig));
  EXPECT_FALSE(wireless.rig.status_copy().forget_result);
  ASSERT_TRUE(wireless.rig.shut_down());
}

// The id is the connected wireless link's: once that link ends or another takes over, the status names no iPad,
// and a forget of the connected iPad forgets nothing.
TEST(CoordinatorWirelessId, NoIdOutlivesItsWirelessLink) {
  struct Case {
    std::string name;
    bool over_bluetooth;
    std::function<void(WirelessRig&)> end;
  };
  const Case cases[] = {
      {"the cable takes over from Wi-Fi", false,
       [](WirelessRig& w) { w.rig.usb_event(CoordinatorRig::connected("iPad (USB)")); }},
      {"the cable takes over from Bluetooth", true,
       [](WirelessRig& w) { w.rig.usb_event(CoordinatorRig::connected("iPad (USB)")); }},
      {"the Bluetooth link drops", true,
       [](WirelessRig& w) {
         w.rig.bluetooth_event(Event{Event::State{transport::LinkState::Problem, "the iPad went out of range"}});
       }},
      {"the Wi-Fi session ends", false, [](WirelessRig& w) { w.wifi_state(records::ConnectionState::disconnected()); }},
      {"the user disconnects Wi-Fi", false,
       [](WirelessRig& w) {
         w.request(records::command::DisconnectForRevision{w.rig.status_copy().connection_revision});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WirelessRig wireless;
    wireless.pair(bluetooth_endpoint);
    if (c.over_bluetooth)
      wireless.connect_bluetooth();
    else
      wireless.connect_wifi();
    ASSERT_EQ(wireless.rig.status_copy().wireless_device_id, bluetooth_endpoint);

    c.end(wireless);
    const auto status = wireless.rig.status_copy();
    EXPECT_FALSE(status.wireless_device_id);
    wireless.request(records::command::ForgetForRevision{status.connection_revision});
    EXPECT_TRUE(wireless.side->forgotten.empty());
    EXPECT_TRUE(studio_is_paired(wireless.rig));
    ASSERT_TRUE(wireless.rig.shut_down());
  }
}

// The cable is no wireless link, even while a Bluetooth session has just proved its peer.
TEST(CoordinatorWirelessId, TheCableNamesNoWirelessIpad) {
  WirelessRig wireless;
  wireless.pair(bluetooth_endpoint);
  wireless.rig.bluetooth_event(Event{Event::AuthenticatedPeer{studio_peer_id()}});
  wireless.rig.usb_event(CoordinatorRig::connected("iPad (USB)"));
  const auto status = wireless.rig.status_copy();
  ASSERT_TRUE(status.connected);
  EXPECT_EQ(status.transport, records::TransportKind::Usb);
  EXPECT_FALSE(status.wireless_device_id);
  ASSERT_TRUE(wireless.rig.shut_down());
}

} // namespace
} // namespace tessaline::core
