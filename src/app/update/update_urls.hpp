#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "app/update/update_records.hpp"
#include "app/update/update_settings.hpp"
#include "support/result.hpp"

namespace tessaline::update {

// Where a release-pinned manifest is fetched from.
enum class UpdateOrigin { download_host, code_host };

// Which hosts an update URL may name, for the first request and for every redirect.
enum class HostPolicy {
  DownloadHost, // the maker's download host only
  PublicHost,   // any public DNS name
  CodeHost,     // the code-hosting service's web, release-asset and object hosts
  // A package of a manifest from the download host: that host or any public DNS name. The same as PublicHost
  // wherever the download host is a public name; builds for tests name a host under ".test".
  PackageHost,
};

// "Tessaline-1.2.3-windows-x64-setup.exe" or "Tessaline-1.2.3-windows-x64.zip".
std::string artifact_file_name(std::string_view version, PackageKind kind);

// The one URL an artifact of this version and kind may have on that origin.
std::string artifact_file_url(std::string_view version, PackageKind kind, bool from_code_host,
                              const UpdateHosts& hosts);

struct DocumentUrls {
  std::string manifest;
  std::string signature;
  bool operator==(const DocumentUrls&) const = default;
};

// The latest manifest and its signature on the download host.
DocumentUrls latest_manifest_urls(const UpdateHosts& hosts);

// The release-pinned manifest of one version; the version's syntax is checked first and its errors pass through.
Result<DocumentUrls> release_manifest_urls(std::string_view version, UpdateOrigin origin, const UpdateHosts& hosts);

// An update URL that passed every rule: https on the default port, a DNS host allowed by the policy.
struct UpdateUrl {
  std::string text; // "https://" + host + path and query
  std::string host; // lower case
  std::string path_and_query;
  bool operator==(const UpdateUrl&) const = default;
};

// In this order: a URL that does not parse gives the parser's message; "insecure update URL" (not https, or an
// explicit port other than 443); "invalid update URL credentials/fragment"; "update host must be a DNS name" (an IP
// address or no host); "untrusted update host" (refused by the policy).
Result<UpdateUrl> check_update_url(std::string_view url, HostPolicy policy, const UpdateHosts& hosts);

// The Location of a redirect answer resolved against the URL that gave it (a relative location included). The
// result still has to pass check_update_url.
Result<std::string> resolve_update_redirect(std::string_view current, std::string_view location);

} // namespace tessaline::update
