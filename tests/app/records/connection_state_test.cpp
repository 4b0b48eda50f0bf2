#include "app/records/connection_state.hpp"

#include <gtest/gtest.h>

namespace tessaline::records {
namespace {

TEST(ConnectionState, DebugFormsNameTheStateAndItsText) {
  EXPECT_EQ(debug_string(ConnectionState::disconnected()), "Disconnected");
  EXPECT_EQ(debug_string(ConnectionState::discovering()), "Discovering");
  EXPECT_EQ(debug_string(ConnectionState::awaiting_selection()), "AwaitingSelection");
  EXPECT_EQ(debug_string(ConnectionState::handshaking()), "Handshaking");
  EXPECT_EQ(debug_string(ConnectionState::pairing("Ann's iPad")), "Pairing { device_name: \"Ann's iPad\" }");
  EXPECT_EQ(debug_string(ConnectionState::connected("iPad \"Pro\"")),
            "Connected { device_name: \"iPad \\\"Pro\\\"\" }");
  EXPECT_EQ(debug_string(ConnectionState::error("line\nbreak")), "Error(\"line\\nbreak\")");
}

} // namespace
} // namespace tessaline::records
