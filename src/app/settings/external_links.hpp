#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tessaline::settings {

// The system pages the settings window opens for the user.
inline constexpr std::string_view startup_apps_link = "ms-settings:startupapps";
inline constexpr std::string_view firewall_link = "windowsdefender://network/";
inline constexpr std::string_view mobile_hotspot_link = "ms-settings:network-mobilehotspot";
inline constexpr std::string_view bluetooth_link = "ms-settings:bluetooth";

// The product's own pages and the Store page of Apple Devices: secure web addresses fixed when the program is built.
std::string_view product_website_link();
std::string_view latest_release_link();
std::string_view privacy_link();
std::string_view apple_devices_store_link();

// "mailto:" and the support address (fixed when the program is built), with the subject in the user's language.
std::string support_mailto_link();

// Opens `link` with the application the desktop has for it. Only the firewall page, "https", "ms-settings" and
// "mailto" links (schemes compared exactly) are handed on; any other fails with "unsupported external link scheme"
// before anything is started. Fails with "no default app is configured for this link" when nothing handles it, or
// "Windows could not open the link".
Result<void> open_external_link(std::string_view link);

} // namespace tessaline::settings
