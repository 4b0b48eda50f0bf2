#pragma once

#include <string_view>

#include "transport/protocol/device_info.hpp"

namespace tessaline::protocol {

// The marketing name of an iPad model identifier, by exact, case-sensitive match; "iPad" for any
// identifier not in the table.
std::string_view model_display_name(std::string_view model_identifier);
std::string_view model_display_name(const DeviceInfo& info);

} // namespace tessaline::protocol
