/*
 * Pins the edges of the control kind range: bytes 0, 16 and 255 give no kind, while 12 and 15 give
 * kinds whose names are checked.
 */
#include "transport/protocol/control_kind.hpp"

#include <gtest/gtest.h>

namespace tessaline::protocol {
namespace {

TEST(ControlKind, OnlyOneToFifteenAreKinds) {
  EXPECT_FALSE(control_kind_from_byte(0));
  EXPECT_FALSE(control_kind_from_byte(16));
  EXPECT_FALSE(control_kind_from_byte(255));
  EXPECT_EQ(control_kind_from_byte(12), ControlKind::Secure);
  EXPECT_EQ(control_kind_name(ControlKind::EventAck), "EventAck");
  EXPECT_EQ(control_kind_name(*control_kind_from_byte(15)), "UsbTrust");
}

} // namespace
} // namespace tessaline::protocol
