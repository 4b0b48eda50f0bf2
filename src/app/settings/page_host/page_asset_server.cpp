#include "app/settings/page_host/page_asset_server.hpp"

#include <string>

namespace tessaline::settings {

std::string page_asset_headers(std::string_view mime_type) {
  std::string headers = "Content-Type: ";
  headers += mime_type;
  headers += "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff";
  return headers;
}

platform::WebResourceResponse serve_page_asset(PageAssetTable assets, std::string_view origin, std::string_view uri) {
  if (uri.size() > origin.size() && uri.starts_with(origin) && uri[origin.size()] == '/') {
    const std::string_view path = uri.substr(origin.size() + 1);
    for (const PageAsset& asset : assets)
      if (asset.path == path)
        return {200, "OK", page_asset_headers(asset.mime_type), std::string(asset.content)};
  }
  return {404, "Not Found", page_asset_headers("text/plain"), "Not found"};
}

} // namespace tessaline::settings
