/*
 * Points the system bus address at a socket path in a scratch folder where no daemon listens, and
 * expects opening the DNS-SD service to fail with a message saying it is unavailable.
 */
#include "platform/dns_sd_service.hpp"

#include <gtest/gtest.h>

#include "tests/support/scratch_environment.hpp"

namespace tessaline::platform {
namespace {

using tessaline::testing::ScopedEnvironment;
using tessaline::testing::ScratchFolder;

TEST(DnsSdService, IsUnavailableWithoutADaemonOnTheBus) {
  ScratchFolder folder;
  ScopedEnvironment bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder.path() / "no_bus_here").string());
  const auto service = open_dns_sd_service();
  ASSERT_FALSE(service);
  EXPECT_TRUE(service.error().message.starts_with("DNS-SD is unavailable: ")) << service.error().message;
}

} // namespace
} // namespace tessaline::platform
