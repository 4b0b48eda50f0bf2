/*
 * Builds the real Wi-Fi manager through its factory, with a scratch profile folder and without
 * network interfaces, to see which trust stores it picks up. The fixture opens the production
 * trust, makes the manager on its own io_context and shuts it down at the end. One test has no lab
 * file and expects a single identity; the other creates one first and follows both identities into
 * the routes of the USB transport.
 */
#include "app/startup/wifi_manager_wiring.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "app/startup/coordinator_wiring.hpp"
#include "app/wifi/wifi_manager.hpp"
#include "support/crypto/random_source.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"
#include "transport/usb/usb_transport.hpp"
#include "wireless/wireless_identity.hpp"

namespace tessaline::startup {
namespace {

using ::tessaline::testing::ScopedEnvironment;

// The real manager on a runtime of the test's, its browsers finding no interface, its sessions recorded.
class WifiWiring : public ::testing::Test {
protected:
  ::tessaline::testing::ScratchFolder scratch;
  // Must come after scratch, whose path it uses. The trust files are looked for below this
  // profile.
  ScopedEnvironment profile{"USERPROFILE", scratch.path().string()};
  ::tessaline::testing::LogCapture log;
  asio::io_context runtime;
  ManualClock clock;
  int spawners_made = 0;

  // The receiving end of the event channel goes out of scope on return, so tests look at the
  // manager itself and not at its events.
  std::unique_ptr<core::WifiManager> make_manager(const core::CoordinatorTrust& trust) {
    WifiManagerEnvironment environment;
    environment.browsers.list_interfaces = []() -> Result<std::vector<discovery::NetworkInterface>> {
      return fail("no interfaces for this test");
    };
    environment.browsers.clock = &clock;
    environment.lab_trust =
        trust::TrustStoreServices{platform::current_user_data_protection(), &crypto::system_random()};
    environment.clock = &clock;
    auto factory = wifi_manager_factory(
        [this](const asio::any_io_executor&, channels::Sender<core::CoordinatorEvent>) {
          // Counts how often the factory asks for a spawner; the spawner handed back ignores the
          // sessions it is told to start.
          ++spawners_made;
          return wireless::WifiSessionSpawner([](wireless::WifiSessionStart) {});
        },
        std::move(environment));
    auto [events, events_rx] = channels::bounded<core::CoordinatorEvent>(4);
    return factory(config::Config{}, trust, std::move(events), runtime.get_executor());
  }

  // The coroutine makes progress only inside run(), which returns once no work is left. A manager
  // that kept an operation pending would hang here. The context is stopped afterwards, so call
  // this last.
  void shut_down(core::WifiManager& manager) {
    bool done = false;
    asio::co_spawn(runtime, manager.shutdown(), [&](std::exception_ptr) { done = true; });
    runtime.run();
    EXPECT_TRUE(done);
  }

  core::CoordinatorTrust production_trust() {
    auto trust = open_coordinator_trust(scratch.path() / ".tessaline" / "direct-trust.dat", crypto::system_random());
    EXPECT_TRUE(trust) << trust.error().message;
    return *trust;
  }
};

TEST_F(WifiWiring, WithoutALabFileTheManagerRunsForProductionOnly) {
  const auto trust = production_trust();
  auto manager = make_manager(trust);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(spawners_made, 1);
  EXPECT_TRUE(manager->is_ready());
  // Looking for the lab trust must not create its file; otherwise the next start would find a lab
  // store.
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / ".tessaline" / "direct-trust-lab.dat"));
  const auto lines = log.lines();
  // Exactly one warning: the absence is reported, but not repeated.
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& line) { return line.starts_with("warning [wifi] Lab trust unavailable: "); }),
      1);

  const auto identities = manager->wireless_identities();
  ASSERT_EQ(identities.size(), 1u);
  EXPECT_EQ(identities[0].store, trust.store);
  EXPECT_EQ(identities[0].signing_key, wireless::identity_of(*trust.store).value().public_key());
  shut_down(*manager);
}

TEST_F(WifiWiring, ALabFileGivesTheCableASecondRoute) {
  // Opening the store here leaves a lab file for the manager to find.
  auto lab = trust::open_trust_store(trust::lab_trust_file,
                                     {platform::current_user_data_protection(), &crypto::system_random()});
  ASSERT_TRUE(lab) << lab.error().message;
  const auto lab_key = (*lab)->wireless_identity().value().public_key();
  // Gives up the test's hold on the store before the manager opens it, which is why the key was
  // taken first.
  lab->reset();

  const auto trust = production_trust();
  auto manager = make_manager(trust);
  ASSERT_NE(manager, nullptr);
  const auto identities = manager->wireless_identities();
  ASSERT_EQ(identities.size(), 2u);
  EXPECT_TRUE(identities[1].lab);
  EXPECT_EQ(identities[1].signing_key, lab_key);

  // The first call makes the factory and the second the transport, from the same identities the
  // manager reports.
  auto made = usb_transport_factory()("127.0.0.1:4711", identities);
  ASSERT_TRUE(made) << made.error().message;
  // The routes are reached through the concrete type. The pointer is borrowed from made, which
  // must outlive it.
  const auto* usb = dynamic_cast<const usb::UsbTransport*>(made->get());
  ASSERT_NE(usb, nullptr);
  const auto routes = usb->shared_state()->routes();
  ASSERT_EQ(routes.size(), 2u);
  // Routes keep the order of the identities: production first with mode 0, then lab with mode 1,
  // each with its own store and key.
  EXPECT_EQ(routes[0].store, trust.store);
  EXPECT_EQ(routes[0].route_mode, 0);
  EXPECT_EQ(routes[0].route_key, wireless::identity_of(*trust.store).value().public_key());
  EXPECT_EQ(routes[1].store, identities[1].store);
  EXPECT_EQ(routes[1].route_mode, 1);
  EXPECT_EQ(routes[1].route_key, lab_key);
  EXPECT_EQ(usb::route_environment(routes[1]), protocol::WifiEnvironment::lab);
  shut_down(*manager);
}

} // namespace
} // namespace tessaline::startup
