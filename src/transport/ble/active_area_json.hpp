#pragma once

#include <string>

#include "support/result.hpp"
#include "transport/protocol/active_area.hpp"

namespace tessaline::ble {

// The active-area record as the iPad reads it: compact JSON, the two regions always, every other key only when set.
Result<std::string> serialize_active_area(const protocol::ActiveArea& area);

} // namespace tessaline::ble
