#pragma once

#include <memory>

#include "app/core/coordinator_services.hpp"
#include "app/core/wifi_manager.hpp"

// The receiver's pieces where this machine offers little. Each sits behind the coordinator's interface for it.
namespace tessaline::startup {

// A Wi-Fi manager that discovers nothing and never becomes ready; it hands the production trust to the cable.
std::unique_ptr<core::WifiManager> idle_wifi_manager(const core::CoordinatorTrust& trust);

} // namespace tessaline::startup
