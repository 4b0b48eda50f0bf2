#pragma once

#include <functional>
#include <memory>

#include "app/bin/settings/page_host.hpp"
#include "app/bin/settings/ui_event.hpp"
#include "app/settings/page_host/page_asset.hpp"
#include "platform/top_level_window.hpp"
#include "support/result.hpp"

namespace tessaline::settings_app {

// The UI loop's page host: the browser control in `window`'s host child, serving `assets`, its events sent
// through `sender`. `dark_mode` reads the window's dark flag whenever the theme is applied.
Result<std::unique_ptr<PageHost>> create_webview_page_host(platform::TopLevelWindow& window, UiEventSender sender,
                                                           settings::PageAssetTable assets,
                                                           std::function<bool()> dark_mode);

} // namespace tessaline::settings_app
