#pragma once

#include "app/settings/page_host/page_asset.hpp"

namespace tessaline::settings {

// The settings page as tessaline-settings serves it (library tessaline_page_assets).
PageAssetTable page_assets();

} // namespace tessaline::settings
