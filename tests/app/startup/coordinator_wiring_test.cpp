#include "app/startup/coordinator_wiring.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/startup/stand_ins.hpp"
#include "support/crypto/random_source.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"
#include "transport/usb/usb_transport.hpp"
#include "wireless/wireless_identity.hpp"

namespace tessaline::startup {
namespace {

using ::tessaline::testing::ScopedEnvironment;

TEST(MultiplexerAddress, IsTheVariableElseTheDefault) {
  struct Case {
    std::optional<std::string> variable;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "127.0.0.1:27015"},    {"", "127.0.0.1:27015"},
      {"127.0.0.1:4711", "127.0.0.1:4711"}, {"[::1]:27015", "[::1]:27015"},
      {"not an address", "not an address"}, // refused later, by the cable transport, with its own error
  };
  for (const auto& c : cases) {
    ScopedEnvironment variable("TESSALINE_USBMUXD_ADDRESS", c.variable);
    EXPECT_EQ(multiplexer_address_from_environment(), c.expected) << c.variable.value_or("<unset>");
  }
}

TEST(CoordinatorTrust, WithoutAPathTrustIsKeptInMemoryWithAWirelessIdentity) {
  ::tessaline::testing::LogCapture log;
  crypto::DeterministicRandomSource random(11);
  auto trust = open_coordinator_trust(fail("USERPROFILE is unavailable"), random);
  ASSERT_TRUE(trust) << trust.error().message;
  EXPECT_FALSE(trust->persistent);
  const auto identity = wireless::identity_of(*trust->store);
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->local_id(), trust->store->local_id().value());
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "warning [trust] persistent Bluetooth trust is unavailable; USB remains active and Bluetooth "
                      "trust will last only for this run: USERPROFILE is unavailable"),
            lines.end());
}

TEST(CoordinatorTrust, WithAPathTheFileStoreIsOpenedWithItsIdentity) {
  ::tessaline::testing::ScratchFolder scratch;
  ScopedEnvironment profile("USERPROFILE", scratch.path().string());
  const auto path = scratch.path() / ".tessaline" / "direct-trust.dat";
  auto trust = open_coordinator_trust(path, crypto::system_random());
  ASSERT_TRUE(trust) << trust.error().message;
  EXPECT_TRUE(trust->persistent);
  const auto identity = wireless::identity_of(*trust->store);
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->local_id(), trust->store->local_id().value());
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(UsbTransportFactory, UsesTheAddressItIsGivenAndTheTrustsSigningKey) {
  crypto::DeterministicRandomSource random(3);
  auto trust = open_coordinator_trust(fail("no profile"), random);
  ASSERT_TRUE(trust);
  ScopedEnvironment elsewhere("TESSALINE_USBMUXD_ADDRESS", "127.0.0.1:1");
  const auto identities = idle_wifi_manager(*trust)->wireless_identities();
  auto made = usb_transport_factory()("127.0.0.1:4711", identities);
  ASSERT_TRUE(made) << made.error().message;
  const auto* usb = dynamic_cast<const usb::UsbTransport*>(made->get());
  ASSERT_NE(usb, nullptr);
  EXPECT_EQ(usb->service_address().port(), 4711);
  const auto routes = usb->shared_state()->routes();
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes.front().store, trust->store);
  ASSERT_TRUE(routes.front().route_key.has_value());
  EXPECT_EQ(*routes.front().route_key, wireless::identity_of(*trust->store).value().public_key());

  auto refused = usb_transport_factory()("localhost:27015", identities);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("USB: invalid service address: ")) << refused.error().message;
}

} // namespace
} // namespace tessaline::startup
