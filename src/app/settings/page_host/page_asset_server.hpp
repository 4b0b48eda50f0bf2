#pragma once

#include <string_view>

#include "app/settings/page_host/page_asset.hpp"
#include "platform/webview_runtime.hpp"

namespace tessaline::settings {

// The answer to a request for `uri`: the asset whose path is exactly the rest of the URI after `origin` and its
// slash, else 404 with the 9-byte body "Not found". A query, a fragment, another case or the bare origin is not
// found. Every answer carries the same three headers.
platform::WebResourceResponse serve_page_asset(PageAssetTable assets, std::string_view origin, std::string_view uri);

// "Content-Type: <mime>\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff"
std::string page_asset_headers(std::string_view mime_type);

} // namespace tessaline::settings
