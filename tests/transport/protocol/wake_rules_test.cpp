/*
 * Runs one table of stored and advertised wake counters through wake_ahead and wake_newer.
 * Counters compare as serial numbers: one is past another if the wrapped difference is above zero
 * and below half the range, which is 128 for 8 bits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "transport/protocol/trust_rules.hpp"

namespace tessaline::protocol {
namespace {

struct WakeCase {
  // Becomes the test's name, so it must be unique and use just letters, digits and underscores.
  std::string name;
  // Written as value, compact (8-bit) flag, disconnected flag.
  Wake stored;
  std::uint32_t advertised;
  bool ahead;
  bool newer;       // compared as the Wi-Fi session does, without forcing 8 bits
  bool newer_eight; // with 8 bits forced
};

class WakeRules : public ::testing::TestWithParam<WakeCase> {};

TEST_P(WakeRules, ComparesAsSerialNumbers) {
  const WakeCase& c = GetParam();
  EXPECT_EQ(wake_ahead(c.stored, c.advertised), c.ahead);
  EXPECT_EQ(wake_newer(c.stored, c.advertised, false), c.newer);
  EXPECT_EQ(wake_newer(c.stored, c.advertised, true), c.newer_eight);
}

// From 0x01 to 0x1FF is 510 steps forward in 32 bits, so newer. In 8 bits, 0x01 to 0xFF is 254
// steps, past halfway, so not newer.
INSTANTIATE_TEST_SUITE_P(
    Cases, WakeRules,
    ::testing::Values(
        WakeCase{"StillConnectedIsAlwaysNewer", {5, false, false}, 5, false, true, true},
        WakeCase{"CompactStoredAheadByOne", {6, true, false}, 5, true, true, true},
        WakeCase{"CompactStoredAheadAcrossTheWrap", {0x02, true, false}, 0xFE, true, true, true},
        WakeCase{"CompactHalfwayIsNotAhead", {0x80, true, false}, 0x00, false, true, true},
        WakeCase{"CompactEqualIsNotAhead", {9, true, true}, 9, false, false, false},
        WakeCase{"FullStoredIsNeverAhead", {6, false, true}, 5, false, false, false},
        WakeCase{"DisconnectedCompactOneNewer", {5, true, true}, 6, false, true, true},
        WakeCase{"DisconnectedCompactNewerAcrossTheWrap", {0xFF, true, true}, 0x100, false, true, true},
        WakeCase{"DisconnectedCompactHalfwayIsNotNewer", {0x00, true, true}, 0x80, false, false, false},
        WakeCase{"DisconnectedFullFarAheadIsNewer", {0, false, true}, 0x80, false, true, false},
        WakeCase{"DisconnectedFullAcrossTheWrap", {0xFFFFFFFF, false, true}, 0, false, true, true},
        WakeCase{"DisconnectedFullOlderIsNotNewer", {10, false, true}, 9, false, false, false},
        WakeCase{"DisconnectedFullLowByteWrapsOnlyInEightBits", {0x01, false, true}, 0x1FF, false, true, false}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace tessaline::protocol
