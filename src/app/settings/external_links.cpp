#include "app/settings/external_links.hpp"

#include <array>

#include "app/records/native_language.hpp"
#include "platform/link_opener.hpp"

namespace tessaline::settings {
namespace {

// A link of these schemes only names a web page, a system settings page or a new mail: nothing that runs code or
// reads a file.
constexpr std::array<std::string_view, 3> allowed_schemes{"https", "ms-settings", "mailto"};

bool scheme_allowed(std::string_view link) {
  if (link == firewall_link)
    return true;
  const auto colon = link.find(':');
  if (colon == std::string_view::npos)
    return false;
  const std::string_view scheme = link.substr(0, colon);
  for (const auto allowed : allowed_schemes) {
    if (scheme == allowed)
      return true;
  }
  return false;
}

} // namespace

std::string_view product_website_link() { return TESSALINE_WEBSITE_LINK; }
std::string_view latest_release_link() { return TESSALINE_LATEST_RELEASE_LINK; }
std::string_view privacy_link() { return TESSALINE_PRIVACY_LINK; }
std::string_view apple_devices_store_link() { return TESSALINE_APPLE_DEVICES_STORE_LINK; }

std::string support_mailto_link() {
  const std::string_view subject =
      records::pick_localized_text("?subject=Tessaline%20Support", "?subject=Tessaline%20%E6%94%AF%E6%8C%81");
  std::string link = "mailto:";
  link += TESSALINE_SUPPORT_ADDRESS;
  link += subject;
  return link;
}

Result<void> open_external_link(std::string_view link) {
  if (!scheme_allowed(link))
    return fail("unsupported external link scheme");
  const std::uint32_t answer = platform::open_link(link);
  if (answer > 32)
    return {};
  if (answer == platform::link_open_no_association)
    return fail("no default app is configured for this link");
  return fail("Windows could not open the link");
}

} // namespace tessaline::settings
