/*
 * Checks how a discovered service maps to its trust domain, its endpoint text and its short ids.
 */
#include "wireless/wifi_domain.hpp"

#include <gtest/gtest.h>

#include "wifi_test_support.hpp"

namespace tessaline::wifi {
namespace {

using namespace testing;

TEST(WifiDomain, LabOnlyForTheLabTypeWhenALabDomainExists) {
  EXPECT_TRUE(in_lab_domain(ipad(0x10, 7, 1, lab_service_type), true));
  EXPECT_FALSE(in_lab_domain(ipad(0x10, 7, 1, lab_service_type), false));
  EXPECT_FALSE(in_lab_domain(ipad(0x10, 7, 1, production_service_type), true));
  // The type must match exactly: one trailing dot is enough to leave the lab domain.
  EXPECT_FALSE(in_lab_domain(ipad(0x10, 7, 1, "_tessalinelab._udp."), true));
}

TEST(WifiDomain, SessionEndpointFollowsTheServiceType) {
  EXPECT_EQ(session_endpoint(ipad(0x00)), "wifi:000102030405060708090a0b0c0d0e0f");
  EXPECT_EQ(session_endpoint(ipad(0x00, 7, 1, lab_service_type)), "wifi-lab:000102030405060708090a0b0c0d0e0f");
}

TEST(WifiDomain, ShortIdsAreTheLeadingBytes) {
  // The bytes count up from a0 and are read most significant first, so a0 a1 a2 a3 gives
  // 0xA0A1A2A3 and the compact form keeps a0 a1.
  EXPECT_EQ(short_id(peer_id(0xA0)), 0xA0A1A2A3u);
  EXPECT_EQ(compact_short_id(peer_id(0xA0)), 0xA0A1u);
}

TEST(WifiDomain, ThisPcIsNamedByItsLocalIdsFirstBytes) {
  protocol::MemoryTrustStore store{pc_local_id()};
  EXPECT_EQ(pc_short_id(store), this_pc);
}

} // namespace
} // namespace tessaline::wifi
