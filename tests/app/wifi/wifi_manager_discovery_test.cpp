/*
 * Runs the manager and its real browser task against a scripted DNS-SD service, from the first
 * browse to a started session. A test calls announce(), which answers the open browse and then the
 * resolve that follows from it; settling the virtual time lets the browser publish the result. A
 * Wi-Fi step then makes the manager take that snapshot and perhaps start a session, which is
 * recorded in `starts` instead of being run. The fixture's destructor shuts the manager down on
 * the same io_context, so that has to happen while the io_context and clock are still alive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "app/core/wifi_schedule.hpp"
#include "app/wifi/wifi_manager.hpp"
#include "support/virtual_time.hpp"
#include "tests/support/fake_dns_sd_service.hpp"
#include "wifi_test_support.hpp"

namespace tessaline::wifi {
namespace {

using discovery::NetworkInterface;
using discovery::SocketAddress;
using platform::DnsSdInstance;
using platform::DnsSdRecord;

using tessaline::testing::wide;

// The manager with its real browser task, which hears an iPad through the system's DNS-SD service played by a
// script; the multicast sockets are refused, so the script is the only way in.
class ManagerDiscovery : public ::testing::Test {
protected:
  ManagerDiscovery() {
    wireless::BrowserEnvironment environment;
    environment.list_interfaces = []() -> Result<std::vector<NetworkInterface>> {
      return std::vector{NetworkInterface{SocketAddress::v4(discovery::IpAddress::v4(10, 0, 0, 5), 0), 24, 4, 4}};
    };
    environment.native = std::make_shared<wireless::NativeRequests>(dns_sd, clock);
    environment.openers.query = [](auto&, const NetworkInterface&) -> discovery::SocketResult {
      return std::unexpected(std::make_error_code(std::errc::address_not_available));
    };
    environment.openers.listener = [](auto&, auto&) -> discovery::SocketResult {
      return std::unexpected(std::make_error_code(std::errc::address_in_use));
    };
    environment.clock = &clock;

    WifiManagerParts parts;
    parts.trust = production;
    protocol::SigningSeed seed{};
    seed.fill(0x11);
    parts.identity = wireless::identity_from_seed(testing::pc_local_id(), seed);
    // The environment is captured by copy because the manager keeps this function after the
    // constructor's local variable is gone.
    parts.spawn_browser = [this, environment](const std::string& type) {
      return wireless::spawn_browser(io.get_executor(), type, environment);
    };
    parts.spawn_session = [this](wireless::WifiSessionStart start) { starts.push_back(std::move(start)); };
    parts.clock = &clock;
    manager = std::make_unique<WifiManager>(std::move(parts));
    // Lets the spawned browser task run far enough to open its browse, which announce() expects to
    // find.
    time.settle();
  }

  ~ManagerDiscovery() override {
    starts.clear(); // the sessions the test started never ran any task
    bool done = false;
    // shutdown() is a coroutine: it makes progress when the io_context runs, so it is spawned here
    // and driven by the settle below.
    asio::co_spawn(io, manager->shutdown(), [&](std::exception_ptr) { done = true; });
    time.settle();
    EXPECT_TRUE(done);
    // A browser that has ended must not leave a browse open at the service.
    EXPECT_TRUE(dns_sd->open(true).empty());
  }

  // An iPad that waits for this PC, with peer id 00 01 … 0f, resolved at 10.0.0.9:49152.
  void announce(std::uint32_t wake) {
    auto browses = dns_sd->open(true);
    // Exactly one browse may be open. After a refresh this also shows that the earlier browse was
    // closed.
    ASSERT_EQ(browses.size(), 1u);
    const DnsSdRecord ptr = tessaline::testing::tessaline_pointer("iPad");
    std::vector<DnsSdRecord> records{ptr};
    dns_sd->answer(browses[0], 0, records);
    time.settle();
    auto resolves = dns_sd->open(false);
    // The resolve exists because the browser has handled the pointer answer, hence the settle
    // before it. More than one may be open, and the last one listed gets the reply.
    ASSERT_FALSE(resolves.empty());
    DnsSdInstance instance;
    instance.name = ptr.target;
    instance.host = wide("ipad-host.local");
    instance.port = 49152;
    instance.txt = {"v=1",
                    "id=AAECAwQFBgcICQoLDA0ODw==",
                    "model=iPad14,5",
                    "busy=0",
                    "wake=" + std::to_string(wake),
                    "instance=00112233-4455-6677-8899-aabbccddeeff",
                    "target=c0c1c2c3"};
    instance.ipv4 = std::array<std::uint8_t, 4>{10, 0, 0, 9};
    dns_sd->answer(resolves.back(), 0, &instance);
    time.settle();
  }

  // Has to equal the id in announce()'s text record, since the tests trust and look up the iPad by
  // this value.
  protocol::PeerId announced_id() const {
    protocol::PeerId id{};
    for (std::size_t i = 0; i < id.size(); ++i)
      id[i] = static_cast<std::uint8_t>(i);
    return id;
  }

  // Members are destroyed in reverse order, so the manager goes before the clock and the
  // io_context that it and its browser use.
  asio::io_context io;
  ManualClock clock;
  VirtualTime time{io, clock};
  std::shared_ptr<::tessaline::testing::FakeDnsSdService> dns_sd =
      std::make_shared<::tessaline::testing::FakeDnsSdService>();
  std::shared_ptr<protocol::MemoryTrustStore> production =
      std::make_shared<protocol::MemoryTrustStore>(testing::pc_local_id());
  std::vector<wireless::WifiSessionStart> starts;
  std::unique_ptr<WifiManager> manager;
};

TEST_F(ManagerDiscovery, ATrustedIpadHeardOnTheNetworkIsConnectedOnTheNextStep) {
  protocol::StoredPeer peer;
  peer.peer_id = announced_id();
  peer.name = "Studio iPad";
  ASSERT_TRUE(production->save_peer(peer));

  announce(3);
  EXPECT_TRUE(core::run_wifi_step(*manager, true));
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].service.id, announced_id());
  EXPECT_EQ(starts[0].start_mode, wireless::WifiStartMode::Automatic);
  ASSERT_EQ(starts[0].service.endpoints.size(), 1u);
  EXPECT_EQ(discovery::to_string(starts[0].service.endpoints[0].remote), "10.0.0.9:49152");
  EXPECT_EQ(manager->session_endpoint(), protocol::wifi_endpoint(announced_id()));

  const auto rows = manager->device_list({});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, protocol::wifi_endpoint(announced_id()));
  // The row is named after the advertised model, not after the "Studio iPad" stored with the
  // trusted peer.
  EXPECT_EQ(rows[0].name, "12.9-inch iPad Pro (M2)");
  EXPECT_TRUE(rows[0].trusted);
}

TEST_F(ManagerDiscovery, ARefreshStartsTheBrowserOverAndWaitsForItsNewAnswer) {
  announce(3);
  core::run_wifi_step(*manager, true);
  ASSERT_EQ(manager->services().size(), 1u);

  manager->refresh_discovery();
  time.settle();
  EXPECT_TRUE(manager->services().empty());
  // The restarted cycle published its empty list; the iPad comes back only with the new browse's answer.
  core::run_wifi_step(*manager, true);
  EXPECT_TRUE(manager->services().empty());
  announce(3);
  EXPECT_TRUE(core::run_wifi_step(*manager, true));
  EXPECT_EQ(manager->services().size(), 1u);
  EXPECT_TRUE(starts.empty()) << "the iPad is not trusted";
}

} // namespace
} // namespace tessaline::wifi
