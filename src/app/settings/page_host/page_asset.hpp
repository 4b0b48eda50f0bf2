#pragma once

#include <span>
#include <string_view>

namespace tessaline::settings {

// One file of the page as built into the program: its path below the page origin (no leading slash), its MIME type
// and its bytes. Tables of them are generated from page folders at build time, sorted by path.
struct PageAsset {
  std::string_view path;
  std::string_view mime_type;
  std::string_view content;
};

using PageAssetTable = std::span<const PageAsset>;

} // namespace tessaline::settings
