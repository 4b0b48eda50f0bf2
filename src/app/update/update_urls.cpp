/*
 * Builds the URLs of manifests and packages, and decides which URLs the updater may contact.
 * check_update_url parses with libcurl, applies the scheme, port, credential and host rules in a
 * fixed order, and rebuilds a plain https URL from the parts that passed. The host rules work on
 * the lower-case name that it prepares. A redirect goes through resolve_update_redirect first,
 * which only makes it absolute, and its result needs the same check before use.
 */
#include "app/update/update_urls.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <curl/curl.h>

#include "app/update/update_version.hpp"

namespace tessaline::update {
namespace {

// Both paths begin with a slash and follow a host directly. The second ends in "v", so appending
// 1.2.3 gives the folder "v1.2.3".
constexpr std::string_view download_path = "/tessaline/windows/";
constexpr std::string_view code_release_path = "/brantmoor/tessaline-Windows/releases/download/v";

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// One part of a parsed URL; nothing when the URL has none.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr)
    return std::nullopt;
  // libcurl allocates the text and the caller must release it with curl_free, so it is copied
  // before that.
  std::string copy(text);
  curl_free(text);
  return copy;
}

// Changes ASCII letters only and does not depend on the locale, unlike std::tolower.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// By the URL standard a host whose last label is a number is an IPv4 address (or no valid host at all), so it is
// never a domain name; a bracketed host is an IPv6 address.
bool is_ip_host(std::string_view host) {
  if (host.starts_with('['))
    return true;
  // One trailing dot only marks the DNS root. Without removing it, "127.0.0.1." would end in an
  // empty label and not be recognised as an address.
  if (host.ends_with('.'))
    host.remove_suffix(1);
  const auto dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty())
    return false;
  // A hexadecimal last label such as "0x7f" is a number too. A bare "0x" also counts, because
  // all_of is true for an empty range.
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
    return std::all_of(last.begin() + 2, last.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  return std::all_of(last.begin(), last.end(), is_ascii_digit);
}

// A DNS label has 1 to 63 letters, digits or hyphens, with no hyphen at either end. Underscores
// and non-ASCII bytes are refused, so an international name has to come in its "xn--" form.
bool is_public_label(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
    return false;
  return std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(c) || c == '-';
  });
}

bool is_public_host(std::string_view host) {
  static constexpr std::array<std::string_view, 7> private_top_labels = {"lan",     "test",     "local",    "onion",
                                                                         "invalid", "internal", "localhost"};
  // 253 characters is the longest DNS name in text form. A name without a dot can only be resolved
  // locally, and home.arpa is reserved for home networks.
  if (host.size() > 253 || host.find('.') == std::string_view::npos || host.ends_with(".home.arpa"))
    return false;
  const std::string_view last = host.substr(host.rfind('.') + 1);
  // The comparison is case-sensitive and relies on the caller having lower-cased the host.
  if (std::find(private_top_labels.begin(), private_top_labels.end(), last) != private_top_labels.end())
    return false;
  std::size_t start = 0;
  for (;;) {
    const auto dot = host.find('.', start);
    // Each label is tested in turn, the last one included. An empty label fails, so "a..b" and the
    // trailing dot in "a.b." are both refused.
    if (!is_public_label(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)))
      return false;
    if (dot == std::string_view::npos)
      return true;
    start = dot + 1;
  }
}

// Configured hosts are compared whole, so a subdomain of one does not match it. They must be
// configured in lower case, since the host given here already is.
bool allowed_by(HostPolicy policy, std::string_view host, const UpdateHosts& hosts) {
  switch (policy) {
  case HostPolicy::DownloadHost:
    return host == hosts.download_host;
  case HostPolicy::CodeHost:
    return host == hosts.code_web_host || host == hosts.code_asset_host || host == hosts.code_object_host;
  case HostPolicy::PublicHost:
    return is_public_host(host);
  case HostPolicy::PackageHost:
    return host == hosts.download_host || is_public_host(host);
  }
  // Reached only by a value outside the enumeration, which is refused.
  return false;
}

} // namespace

std::string artifact_file_name(std::string_view version, PackageKind kind) {
  return fmt::format("Tessaline-{}-windows-x64{}", version, kind == PackageKind::installer ? "-setup.exe" : ".zip");
}

// On the code host the version appears twice, as in "v1.2.3/Tessaline-1.2.3-windows-x64.zip"; on
// the download host only the file name carries it. The version is inserted as given, with no
// syntax check here.
std::string artifact_file_url(std::string_view version, PackageKind kind, bool from_code_host,
                              const UpdateHosts& hosts) {
  if (from_code_host)
    return fmt::format("https://{}{}{}/{}", hosts.code_web_host, code_release_path, version,
                       artifact_file_name(version, kind));
  return fmt::format("https://{}{}{}", hosts.download_host, download_path, artifact_file_name(version, kind));
}

DocumentUrls latest_manifest_urls(const UpdateHosts& hosts) {
  return {fmt::format("https://{}{}updates-v1.json", hosts.download_host, download_path),
          fmt::format("https://{}{}updates-v1.sig", hosts.download_host, download_path)};
}

Result<DocumentUrls> release_manifest_urls(std::string_view version, UpdateOrigin origin, const UpdateHosts& hosts) {
  // Checked before it becomes part of a path: a version that parses holds only digits and two
  // dots, so it cannot add a slash or a query.
  TRY(parse_update_version(version));
  const std::string base =
      origin == UpdateOrigin::download_host
          ? fmt::format("https://{}{}releases/v{}/updates-v1", hosts.download_host, download_path, version)
          : fmt::format("https://{}{}{}/updates-v1", hosts.code_web_host, code_release_path, version);
  return DocumentUrls{base + ".json", base + ".sig"};
}

Result<UpdateUrl> check_update_url(std::string_view url, HostPolicy policy, const UpdateHosts& hosts) {
  const UrlHandle handle(curl_url(), &curl_url_cleanup);
  if (!handle)
    return fail("invalid update URL: out of memory");
  const std::string text(url);
  // Any scheme is parsed so that a plain http URL is refused as insecure rather than as unreadable.
  if (const CURLUcode parsed = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
      parsed != CURLUE_OK)
    return fail("invalid update URL: {}", curl_url_strerror(parsed));
  const auto scheme = url_part(handle.get(), CURLUPART_SCHEME);
  // Without flags libcurl reports a port only when the URL spells one out, so a missing port means
  // the https default.
  const auto port = url_part(handle.get(), CURLUPART_PORT);
  if (!scheme || *scheme != "https" || (port && *port != "443"))
    return fail("insecure update URL");
  // The text is searched for "#" as well, so that an empty fragment is refused even if the parser
  // reports none.
  if (url_part(handle.get(), CURLUPART_USER) || url_part(handle.get(), CURLUPART_PASSWORD) ||
      url_part(handle.get(), CURLUPART_FRAGMENT) || text.find('#') != std::string::npos)
    return fail("invalid update URL credentials/fragment");
  std::string host = url_part(handle.get(), CURLUPART_HOST).value_or("");
  std::transform(host.begin(), host.end(), host.begin(), lower);
  if (host.empty() || is_ip_host(host))
    return fail("update host must be a DNS name");
  if (!allowed_by(policy, host, hosts))
    return fail("untrusted update host");
  std::string path_and_query = url_part(handle.get(), CURLUPART_PATH).value_or("/");
  if (const auto query = url_part(handle.get(), CURLUPART_QUERY))
    path_and_query += "?" + *query;
  // Put together from the checked parts, not copied from the input, so a written ":443" disappears
  // and the host is in lower case. Callers can compare or request this text directly.
  return UpdateUrl{"https://" + host + path_and_query, host, path_and_query};
}

} // namespace tessaline::update

namespace tessaline::update {

Result<std::string> resolve_update_redirect(std::string_view current, std::string_view location) {
  const UrlHandle handle(curl_url(), &curl_url_cleanup);
  if (!handle)
    return fail("invalid update URL: out of memory");
  // libcurl needs text that ends in a null byte, which a string_view does not promise, hence the
  // copies.
  const std::string base(current);
  const std::string target(location);
  if (const CURLUcode parsed = curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME);
      parsed != CURLUE_OK)
    return fail("invalid update URL: {}", curl_url_strerror(parsed));
  // Setting a second URL on a parsed one resolves it against the first, as a browser resolves a relative link.
  if (const CURLUcode parsed = curl_url_set(handle.get(), CURLUPART_URL, target.c_str(), CURLU_NON_SUPPORT_SCHEME);
      parsed != CURLUE_OK)
    return fail("invalid update URL: {}", curl_url_strerror(parsed));
  // Reads back the complete URL: "c.zip" against a current path of "/a/b.zip" gives the path
  // "/a/c.zip" on the same host, while an absolute location replaces everything.
  auto resolved = url_part(handle.get(), CURLUPART_URL);
  if (!resolved)
    return fail("invalid update redirect");
  return *resolved;
}

} // namespace tessaline::update
