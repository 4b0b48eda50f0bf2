/*
 * Holds the table of page files against the source folder and the fixture folders on disk, then
 * asks the server function for addresses under one origin. The table tests compare paths, order,
 * MIME types and bytes, reading the files again at run time through the helpers. The layered
 * table, built from a base and an overlay folder, serves both the layering test and the server
 * test, which relies on its sorted order to pick an entry by index.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/records/pencil_catalog.hpp"
#include "app/settings/page_host/page_asset_server.hpp"
#include "app/settings/page_host/page_assets.hpp"

namespace tessaline::settings {

// Declared outside the unnamed namespace, since inside it the name would have internal linkage and
// could not link to a definition in another source file.
PageAssetTable layered_test_assets();

namespace {

// There is no trailing slash here; the slash belongs to the requested address, as the refused
// addresses below show.
constexpr std::string_view origin = "https://tessaline-settings.invalid";

// Reads in binary so that line ends are compared as stored. A file that cannot be opened gives an
// empty string, not an error.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every file below `folder`, by its path relative to it.
std::vector<std::string> files_below(const std::filesystem::path& folder) {
  // A folder that does not exist makes the iterator throw, which fails the test. Paths get forward
  // slashes on every platform, as in "locales/de.js".
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      paths.push_back(entry.path().lexically_relative(folder).generic_string());
  // Directory iteration has no fixed order, so the list is sorted before it is compared with the
  // table.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Keeps the table's own order, so that a comparison of the result also checks the sorting.
std::vector<std::string> table_paths(PageAssetTable table) {
  std::vector<std::string> paths;
  for (const PageAsset& asset : table)
    paths.emplace_back(asset.path);
  return paths;
}

TEST(PageAssetTable, HoldsExactlyThePageFolderSortedWithItsBytes) {
  const std::filesystem::path folder = std::string(TESSALINE_SOURCE_DIR) + "/src/app/bin/settings/page";
  const auto paths = table_paths(page_assets());
  // Comparing whole lists catches a file the table lacks, an entry without a file and a wrong
  // order at once.
  EXPECT_EQ(paths, files_below(folder));
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  for (const PageAsset& asset : page_assets())
    EXPECT_EQ(asset.content, file_text(folder / asset.path)) << asset.path;
}

TEST(PageAssetTable, ServesThePageFilesWithTheirTypes) {
  constexpr std::string_view script = "text/javascript; charset=utf-8";
  // This list is checked in one direction only: a new page file passes here unnoticed, and its
  // type is not checked until it is added.
  const std::vector<std::pair<std::string_view, std::string_view>> listed{
      {"app.css", "text/css; charset=utf-8"},
      {"app.js", script},
      {"brand-icon.svg", "image/svg+xml"},
      {"bridge.js", script},
      {"i18n.js", script},
      {"icons.js", script},
      {"index.html", "text/html; charset=utf-8"},
      {"locales/de.js", script},
      {"locales/en.js", script},
      {"locales/es.js", script},
      {"locales/fr.js", script},
      {"locales/ja.js", script},
      {"locales/ko.js", script},
      {"locales/zh-Hans.js", script},
      {"locales/zh-Hant.js", script},
      {"mapping.js", script},
      {"navigation.js", script},
      {"pencil-bindings.js", script},
      {"pencil-scenarios.json", "application/json; charset=utf-8"},
      {"pencil.css", "text/css; charset=utf-8"},
      {"pencil.js", script},
      {"search.js", script},
      {"select.js", script},
  };
  const PageAssetTable table = page_assets();
  for (const auto& [path, mime_type] : listed) {
    const auto found = std::ranges::find(table, path, &PageAsset::path);
    // Stops the test before the end iterator would be dereferenced in the next check.
    ASSERT_NE(found, table.end()) << path;
    EXPECT_EQ(found->mime_type, mime_type) << path;
  }
}

// The page and the records code must work from the same catalog, so the two copies are compared
// byte for byte.
TEST(PageAssetTable, CarriesTheBundledPencilCatalogAsItIs) {
  const PageAssetTable table = page_assets();
  const auto catalog = std::ranges::find(table, std::string_view{"pencil-scenarios.json"}, &PageAsset::path);
  ASSERT_NE(catalog, table.end());
  EXPECT_EQ(catalog->content, records::bundled_catalog_document());
}

TEST(PageAssetTable, LaysALaterFolderOverAnEarlierOneWithMimeTypesByExtension) {
  const std::filesystem::path base = std::string(TESSALINE_FIXTURES_DIR) + "/page_assets/base";
  const std::filesystem::path overlay = std::string(TESSALINE_FIXTURES_DIR) + "/page_assets/overlay";
  struct Expected {
    std::string path;
    std::string mime_type;
    // The folder whose bytes must be served: index.html has to match the overlay's file, app.css
    // the base's.
    std::filesystem::path from;
  };
  const std::vector<Expected> expected{
      {"app.css", "text/css; charset=utf-8", base},
      {"app.js", "text/javascript; charset=utf-8", base},
      {"brand-icon.svg", "image/svg+xml", base},
      {"index.html", "text/html; charset=utf-8", overlay},
      {"locales/de.js", "text/javascript; charset=utf-8", overlay},
      {"locales/zh-Hant.js", "text/javascript; charset=utf-8", base},
      {"pencil-scenarios.json", "application/json; charset=utf-8", base},
  };
  const PageAssetTable table = layered_test_assets();
  // A fatal check, as the loop indexes the table by the expected list's length.
  ASSERT_EQ(table.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table[i].path, expected[i].path);
    EXPECT_EQ(table[i].mime_type, expected[i].mime_type) << expected[i].path;
    EXPECT_EQ(table[i].content, file_text(expected[i].from / expected[i].path)) << expected[i].path;
  }
}

TEST(PageAssetServer, AnswersThePageAndRefusesEverythingElse) {
  const PageAssetTable table = layered_test_assets();
  const auto page = serve_page_asset(table, origin, "https://tessaline-settings.invalid/index.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.reason, "OK");
  EXPECT_EQ(page.headers,
            "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff");
  // The table is sorted, so index 3 is index.html, after app.css, app.js and brand-icon.svg. A
  // fixture file sorting before it would shift this index.
  EXPECT_EQ(page.body, table[3].content);

  const auto locale = serve_page_asset(table, origin, "https://tessaline-settings.invalid/locales/zh-Hant.js");
  EXPECT_EQ(locale.status, 200);
  EXPECT_TRUE(locale.headers.starts_with("Content-Type: text/javascript; charset=utf-8\r\n"));

  // An address must be the origin, one slash and an exact table path. A query, a fragment, another
  // letter case, a doubled slash or a bare folder is refused, and the root does not fall back to
  // index.html.
  for (const char* uri : {
           "https://tessaline-settings.invalid",
           "https://tessaline-settings.invalid/",
           "https://tessaline-settings.invalid/index.html?x=1",
           "https://tessaline-settings.invalid/index.html#top",
           "https://tessaline-settings.invalid/App.js",
           "https://tessaline-settings.invalid/locales/",
           "https://tessaline-settings.invalid//index.html",
           "https://tessaline-settings.invalidindex.html",
           "https://other.invalid/index.html",
       }) {
    const auto missing = serve_page_asset(table, origin, uri);
    EXPECT_EQ(missing.status, 404) << uri;
    EXPECT_EQ(missing.reason, "Not Found") << uri;
    EXPECT_EQ(missing.body, "Not found") << uri;
    EXPECT_EQ(missing.headers, "Content-Type: text/plain\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff")
        << uri;
  }
}

} // namespace
} // namespace tessaline::settings
