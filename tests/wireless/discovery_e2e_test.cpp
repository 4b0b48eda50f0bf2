// Discovery against real peers: two network namespaces of the test's own joined by a veth pair, each with its
// own avahi-daemon on a private bus. The peer's daemon publishes the iPad with avahi-publish-service; the receiver
// side runs tessaline-discovery-watch under `ip netns exec`, its interface named in TESSALINE_NETWORK_INTERFACES,
// beside the receiver's daemon, which serves the native browser. Nothing here reaches a real interface.
//
// The programs keep real time, so every wait is for an event, with a generous bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>
#include <poll.h>

#include "platform/child_process.hpp"
#include "platform/dns_sd_service.hpp"
#include "tests/support/avahi_daemon.hpp"
#include "tests/support/network_namespace.hpp"
#include "tests/support/result_assertion.hpp"
#include "tests/support/scratch_environment.hpp"
#include "wireless/discovery/mdns_query.hpp"
#include "wireless/discovery/mdns_sockets.hpp"
#include "wireless/discovery/network_interface.hpp"

namespace tessaline::wireless {
namespace {

using namespace std::chrono_literals;
using tessaline::testing::NamespaceAvahi;
using tessaline::testing::NetworkNamespace;
using tessaline::testing::PublishedService;
using tessaline::testing::ScopedEnvironment;
using tessaline::testing::ScratchFolder;
using tessaline::testing::succeeded;

constexpr const char* ipad_id = "id=AAECAwQFBgcICQoLDA0ODw==";
constexpr const char* ipad_id_hex = "000102030405060708090a0b0c0d0e0f";
constexpr const char* lab_id = "id=AQECAwQFBgcICQoLDA0ODw==";
constexpr const char* lab_id_hex = "010102030405060708090a0b0c0d0e0f";

// The snapshots printed by one tessaline-discovery-watch.
class Watch {
public:
  explicit Watch(platform::ChildProcess process) : process_(std::move(process)) {}

  // The next snapshot published, or nothing when none comes within `limit`.
  std::optional<nlohmann::json> next(std::chrono::milliseconds limit) {
    auto line = process_.read_stdout_line(limit);
    if (!line || !*line)
      return std::nullopt;
    return nlohmann::json::parse(**line);
  }

  // Reads snapshots until one lists exactly the iPad ids given; that one, or nothing.
  std::optional<nlohmann::json> until_ids(const std::vector<std::string>& ids, std::chrono::milliseconds limit) {
    for (int read = 0; read < 20; ++read) {
      auto snapshot = next(limit);
      if (!snapshot)
        return std::nullopt;
      std::vector<std::string> seen;
      for (const auto& service : (*snapshot)["services"])
        seen.push_back(service["id"]);
      if (seen == ids)
        return snapshot;
    }
    return std::nullopt;
  }

  // Lets late additions (an address in a later packet) arrive: the last snapshot before a quiet `quiet`.
  void settle(std::chrono::milliseconds quiet) {
    while (next(quiet)) {
    }
  }

private:
  platform::ChildProcess process_;
};

class DiscoveryAgainstAvahi : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* program : {"/usr/sbin/avahi-daemon", "/usr/bin/avahi-publish-service", "/usr/bin/dbus-daemon"})
      if (!std::filesystem::exists(program))
        GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    auto peer = NetworkNamespace::create("dsdp");
    if (!peer)
      GTEST_SKIP() << peer.error().message;
    peer_.emplace(std::move(*peer));
    auto receiver = NetworkNamespace::create("dsdr");
    ASSERT_TRUE(receiver) << receiver.error().message;
    receiver_.emplace(std::move(*receiver));
    ASSERT_TRUE(succeeded(
        peer_->ip({"link", "add", "tslA", "type", "veth", "peer", "name", "tslB", "netns", receiver_->name()})));
    ASSERT_TRUE(succeeded(peer_->ip({"addr", "add", "10.207.0.1/24", "dev", "tslA"})));
    ASSERT_TRUE(succeeded(receiver_->ip({"addr", "add", "10.207.0.2/24", "dev", "tslB"})));
    ASSERT_TRUE(succeeded(peer_->ip({"link", "set", "tslA", "up"})));
    ASSERT_TRUE(succeeded(receiver_->ip({"link", "set", "tslB", "up"})));
    for (const auto* space : {&*peer_, &*receiver_})
      ASSERT_TRUE(space->wait_until([&] {
        auto listed = space->inside([] { return discovery::list_network_interfaces(); });
        return listed && *listed && (*listed)->size() == 1;
      }));

    auto peer_avahi = NamespaceAvahi::start(*peer_, "tslA", "tsl-peer", peer_folder_.path());
    ASSERT_TRUE(peer_avahi) << peer_avahi.error().message;
    peer_avahi_.emplace(std::move(*peer_avahi));
    auto receiver_avahi = NamespaceAvahi::start(*receiver_, "tslB", "tsl-receiver", receiver_folder_.path());
    ASSERT_TRUE(receiver_avahi) << receiver_avahi.error().message;
    receiver_avahi_.emplace(std::move(*receiver_avahi));
  }

  std::optional<PublishedService> publish(const std::string& name, const std::string& type, const std::string& port,
                                          const std::string& id) {
    auto published = PublishedService::start(peer_avahi_->bus(), {name, type, port, "v=1", id, "model=iPad14,5"});
    EXPECT_TRUE(published) << published.error().message;
    if (!published)
      return std::nullopt;
    return std::move(*published);
  }

  // tessaline-discovery-watch in the receiver's namespace.
  Watch watch(const std::string& type, const std::string& path) {
    auto process = platform::ChildProcess::start(
        {{"ip", "netns", "exec", receiver_->name(), std::string(TESSALINE_BIN_DIR) + "/tessaline-discovery-watch", type,
          "--path=" + path},
         {"TESSALINE_NETWORK_INTERFACES=tslB", receiver_avahi_->bus().environment()},
         false,
         true,
         false});
    EXPECT_TRUE(process) << process.error().message;
    return Watch(std::move(*process));
  }

  // Declared first, so they go last: the daemons end before their namespaces are deleted.
  ScopedEnvironment interfaces_{"TESSALINE_NETWORK_INTERFACES", "tslA,tslB"};
  std::optional<NetworkNamespace> peer_;
  std::optional<NetworkNamespace> receiver_;
  ScratchFolder peer_folder_;
  ScratchFolder receiver_folder_;
  std::optional<NamespaceAvahi> peer_avahi_;
  std::optional<NamespaceAvahi> receiver_avahi_;
};

class DiscoveryPaths : public DiscoveryAgainstAvahi, public ::testing::WithParamInterface<const char*> {};

TEST_P(DiscoveryPaths, FindAPublishedIpadAndLoseItWhenItStops) {
  auto ipad = publish("iPad", "_tessaline._udp", "50000", ipad_id);
  ASSERT_TRUE(ipad);
  auto watcher = watch("_tessaline._udp", GetParam());

  const auto found = watcher.until_ids({ipad_id_hex}, 15s);
  ASSERT_TRUE(found) << "the iPad was not found";
  const auto& service = (*found)["services"][0];
  EXPECT_EQ(service["model"], "iPad14,5");
  EXPECT_EQ(service["endpoints"][0], "10.207.0.1:50000");
  EXPECT_FALSE((*found)["access_denied"]);

  // The peer keeps answering, and the native browse renews itself (about 6 s after the answer), without a new
  // snapshot.
  watcher.settle(3s);
  EXPECT_FALSE(watcher.next(4s));

  ipad->stop();
  const auto gone = watcher.next(12s);
  ASSERT_TRUE(gone) << "the stopped iPad stayed";
  EXPECT_TRUE((*gone)["services"].empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, DiscoveryPaths, ::testing::Values("mdns", "native"), [](const auto& info) {
  return std::string(info.param) == "mdns" ? "OwnMulticastBrowser" : "NativeBrowser";
});

TEST_F(DiscoveryAgainstAvahi, KeepsTheLabTypeApart) {
  auto ipad = publish("iPad", "_tessaline._udp", "50000", ipad_id);
  auto lab = publish("Lab iPad", "_tessalinelab._udp", "50001", lab_id);
  ASSERT_TRUE(ipad && lab);
  auto production_watch = watch("_tessaline._udp", "both");
  auto lab_watch = watch("_tessalinelab._udp", "both");
  EXPECT_TRUE(production_watch.until_ids({ipad_id_hex}, 15s));
  const auto found = lab_watch.until_ids({lab_id_hex}, 15s);
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)["services"][0]["endpoints"][0], "10.207.0.1:50001");
  // Neither ever takes the other's iPad in.
  EXPECT_FALSE(production_watch.until_ids({ipad_id_hex, lab_id_hex}, 2s));
}

TEST_F(DiscoveryAgainstAvahi, SharesPort5353AndSendsItsPtrQueryEveryTwoSeconds) {
  // Three holders of port 5353 on the receiver's side: the receiver's daemon, the browser's own listener and a
  // socket of the test's.
  asio::io_context context;
  const discovery::NetworkInterface receiver_side{
      discovery::SocketAddress::v4(discovery::IpAddress::v4(10, 207, 0, 2), 0), 24, 0, 0};
  auto listener =
      receiver_->inside([&] { return discovery::open_multicast_listener(context.get_executor(), receiver_side); });
  ASSERT_TRUE(listener);
  ASSERT_TRUE(*listener) << (*listener).error().message();
  auto ipad = publish("iPad", "_tessaline._udp", "50000", ipad_id);
  ASSERT_TRUE(ipad);
  auto own = watch("_tessaline._udp", "mdns");
  auto native = watch("_tessaline._udp", "native");

  const auto query =
      *discovery::encode_mdns_query(discovery::DnsName{{"_tessaline", "_udp", "local"}}, discovery::RecordType::ptr);
  int seen = 0;
  std::vector<std::uint8_t> buffer(9000);
  // Our queries carry our ID, which tells them from the daemons' (ID 0); two come about 2 s apart.
  for (int datagrams = 0; datagrams < 500 && seen < 2; ++datagrams) {
    pollfd wait{(*listener)->native_handle(), POLLIN, 0};
    if (::poll(&wait, 1, seen == 0 ? 10'000 : 4'000) <= 0)
      break;
    std::error_code error;
    const auto size = (*listener)->receive(asio::buffer(buffer), 0, error);
    if (!error && std::vector(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size)) == query)
      ++seen;
  }
  EXPECT_EQ(seen, 2);
  // Beside the test's socket, the browser and the daemon (which hears the peer only on port 5353) still find it.
  EXPECT_TRUE(own.until_ids({ipad_id_hex}, 15s));
  EXPECT_TRUE(native.until_ids({ipad_id_hex}, 15s));
}

TEST_F(DiscoveryAgainstAvahi, ALinkGoingDownEmptiesTheListForGood) {
  auto ipad = publish("iPad", "_tessaline._udp", "50000", ipad_id);
  ASSERT_TRUE(ipad);
  auto watcher = watch("_tessaline._udp", "both");
  ASSERT_TRUE(watcher.until_ids({ipad_id_hex}, 15s));
  watcher.settle(2s);

  ASSERT_TRUE(succeeded(receiver_->ip({"link", "set", "tslB", "down"})));
  const auto emptied = watcher.next(6s);
  ASSERT_TRUE(emptied);
  EXPECT_TRUE((*emptied)["services"].empty());
  EXPECT_FALSE((*emptied)["access_denied"]);
  // The system's browse withdraws the iPad at once, which empties the list; the restart for the lost interface
  // then publishes its own empty snapshot.
  if (const auto restarted = watcher.next(4s)) {
    EXPECT_TRUE((*restarted)["services"].empty());
  }
  EXPECT_FALSE(watcher.next(3s)); // with no usable interface nothing more is published
}

// What the system's DNS-SD service hands its callbacks, collected from its threads.
struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<platform::DnsSdRecord> records;
  std::vector<platform::DnsSdInstance> instances;

  template <typename Done> bool wait(Done done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 15s, [&] { return done(); });
  }
};

std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST_F(DiscoveryAgainstAvahi, TheSystemsServiceBrowsesAndResolvesThroughTheDaemon) {
  Answers answers; // outlives the service, whose threads call into it
  ScopedEnvironment bus("DBUS_SYSTEM_BUS_ADDRESS", receiver_avahi_->bus().address());
  auto service = platform::open_dns_sd_service();
  ASSERT_TRUE(service) << service.error().message;
  auto listed = receiver_->inside([] { return discovery::list_network_interfaces(); });
  ASSERT_TRUE(listed && *listed && !(*listed)->empty()); // IPv4, and IPv6 once its address has settled
  const auto index = (**listed)[0].if_index;             // the daemon numbers interfaces as its namespace does
  auto ipad = publish("iPad", "_tessaline._udp", "50000", ipad_id);
  ASSERT_TRUE(ipad);

  platform::DnsSdCancelHandle browse = 0;
  ASSERT_EQ((*service)->browse(
                {index, u"_tessaline._udp.local", 7},
                [&](std::uint32_t status, std::uint64_t context, auto records) {
                  EXPECT_EQ(status, 0u);
                  EXPECT_EQ(context, 7u);
                  std::lock_guard lock(answers.mutex);
                  answers.records.insert(answers.records.end(), records.begin(), records.end());
                  answers.changed.notify_all();
                },
                browse),
            platform::dns_sd_request_pending);
  ASSERT_TRUE(answers.wait([&] { return !answers.records.empty(); }));
  {
    std::lock_guard lock(answers.mutex);
    const auto& ptr = answers.records[0];
    EXPECT_EQ(ptr.type, platform::dns_sd_type_ptr);
    EXPECT_EQ(narrow(ptr.owner), "_tessaline._udp.local");
    EXPECT_EQ(narrow(ptr.target), "iPad._tessaline._udp.local");
    EXPECT_GT(ptr.ttl, 10u);
  }

  platform::DnsSdCancelHandle resolve = 0;
  ASSERT_EQ((*service)->resolve(
                {index, u"iPad._tessaline._udp.local", 8},
                [&](std::uint32_t status, std::uint64_t context, const platform::DnsSdInstance* found) {
                  EXPECT_EQ(status, 0u);
                  EXPECT_EQ(context, 8u);
                  std::lock_guard lock(answers.mutex);
                  if (found)
                    answers.instances.push_back(*found);
                  answers.changed.notify_all();
                },
                resolve),
            platform::dns_sd_request_pending);
  ASSERT_TRUE(answers.wait([&] { return !answers.instances.empty(); }));
  (*service)->cancel_resolve(resolve);
  {
    std::lock_guard lock(answers.mutex);
    const auto& instance = answers.instances[0];
    EXPECT_EQ(narrow(instance.name), "iPad._tessaline._udp.local");
    EXPECT_EQ(narrow(instance.host), "tsl-peer.local");
    EXPECT_EQ(instance.port, 50000);
    EXPECT_EQ(instance.interface_index, index);
    EXPECT_EQ(instance.ipv4, (std::array<std::uint8_t, 4>{10, 207, 0, 1}));
    EXPECT_NE(std::ranges::find(instance.txt, std::string(ipad_id)), instance.txt.end());
    EXPECT_NE(std::ranges::find(instance.txt, std::string("v=1")), instance.txt.end());
  }

  // A peer that leaves says goodbye: a PTR record without lifetime.
  ipad->stop();
  ASSERT_TRUE(answers.wait([&] { return answers.records.size() >= 2 && answers.records.back().ttl == 0; }));
  (*service)->cancel_browse(browse);
}

} // namespace
} // namespace tessaline::wireless
