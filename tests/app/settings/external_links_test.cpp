/*
 * Checks which links open_external_link passes on and what it reports when opening fails. With
 * TESSALINE_LINK_LOG set, accepted links are written to that file; without it, xdg-open is looked
 * up on PATH and run. Both tests of the opener end by comparing a recorded file with the expected
 * lines, so an extra, missing or altered link shows up.
 */
#include "app/settings/external_links.hpp"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/file_bytes.hpp"
#include "tests/support/scratch_environment.hpp"

namespace tessaline::settings {
namespace {

namespace fs = std::filesystem;

// Schemes are matched with case, so HTTPS and Ms-settings fail. The firewall page is accepted only
// as the exact link, so a trailing x is enough to refuse it.
const std::vector<std::string> refused = {
    "file:///etc/passwd", "HTTPS://example.invalid",     "javascript:alert(1)",   ":x",
    "no-colon",           "windowsdefender://network/x", "Ms-settings:bluetooth", "",
};

TEST(ExternalLinks, OnlyWebSettingsMailAndTheFirewallPageReachTheDesktop) {
  testing::ScratchFolder scratch;
  const fs::path log = scratch.path() / "links.log";
  testing::ScopedEnvironment link_log("TESSALINE_LINK_LOG", log.string());

  const std::vector<std::string> opened = {
      // A mail link by hand: the support link would fix this process's language, which other tests see fresh.
      "ms-settings:startupapps",
      "ms-settings:bluetooth",
      "mailto:support@example.invalid?subject=Tessaline%20Support",
      "https://example.invalid/a b?c=\"d\"",
      "windowsdefender://network/",
  };
  std::string expected;
  for (const auto& link : opened) {
    auto result = open_external_link(link);
    EXPECT_TRUE(result) << link << ": " << result.error().message;
    expected += link + "\n";
  }
  for (const auto& link : refused) {
    auto result = open_external_link(link);
    ASSERT_FALSE(result) << link;
    EXPECT_EQ(result.error().message, "unsupported external link scheme") << link;
  }
  EXPECT_EQ(testing::read_bytes(log), expected) << "each allowed link once and unchanged, no refused one";
}

// The fixed pages are secure web pages or system pages, so all of them pass the scheme check.
TEST(ExternalLinks, TheFixedLinksAreAllowed) {
  for (const auto link : {product_website_link(), latest_release_link(), privacy_link(), apple_devices_store_link()})
    EXPECT_TRUE(link.starts_with("https://")) << link;
  for (const auto link : {startup_apps_link, mobile_hotspot_link, bluetooth_link})
    EXPECT_TRUE(link.starts_with("ms-settings:")) << link;
  EXPECT_EQ(firewall_link, "windowsdefender://network/");
}

// Without the log the desktop's own opener runs: xdg-open, here a stand-in on PATH that notes its arguments and
// answers with the exit code the test chose.
TEST(ExternalLinks, TheDesktopsAnswerBecomesTheError) {
  testing::ScratchFolder scratch;
  const fs::path bin = scratch.path() / "bin";
  const fs::path seen = scratch.path() / "seen";
  const fs::path code = scratch.path() / "code";
  fs::create_directories(bin);
  // Writes the argument count and the first argument, then exits with the number read from the
  // code file at each run, so the cases can change the answer without rewriting the script.
  testing::write_bytes(bin / "xdg-open", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + seen.string() +
                                             "'\nexit $(cat '" + code.string() + "')\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  testing::ScopedEnvironment no_log("TESSALINE_LINK_LOG", std::nullopt);
  // The system folders stay on PATH because the script itself needs cat.
  testing::ScopedEnvironment path("PATH", bin.string() + ":/usr/bin:/bin");

  struct Case {
    std::string exit_code;
    std::string error; // empty: opened
  };
  const std::vector<Case> cases = {
      {"0", ""},
      {"3", "no default app is configured for this link"},
      {"1", "Windows could not open the link"},
      {"4", "Windows could not open the link"},
  };
  // The space, ampersand, quotes and semicolon would split or change the link if a shell parsed
  // it; the recorded count of 1 shows that none did.
  const std::string link = "https://example.invalid/page?x=1&y='2' ;ls";
  std::string expected_seen;
  for (const auto& c : cases) {
    testing::write_bytes(code, c.exit_code);
    auto result = open_external_link(link);
    if (c.error.empty()) {
      EXPECT_TRUE(result) << result.error().message;
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.error);
    }
    expected_seen += "1|" + link + "\n";
  }
  for (const auto& refused_link : refused)
    EXPECT_FALSE(open_external_link(refused_link));
  EXPECT_EQ(testing::read_bytes(seen), expected_seen) << "the link as the only argument, no shell between";

  testing::ScopedEnvironment no_opener("PATH", (scratch.path() / "empty").string());
  auto result = open_external_link(link);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Windows could not open the link");
}

} // namespace
} // namespace tessaline::settings
