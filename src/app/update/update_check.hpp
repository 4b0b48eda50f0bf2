#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/records/update_info.hpp"
#include "app/update/manifest_verification.hpp"
#include "app/update/update_http.hpp"
#include "app/update/update_root.hpp"
#include "platform/install_facts.hpp"
#include "support/result.hpp"

namespace tessaline::update {

// GETs the manifest (at most 65536 bytes) and its signature (at most 256) and verifies the pair. A signature that
// does not verify on the first try at the download host is fetched once more, past every cache.
FetchResult<VerifiedManifest> fetch_signed_document(const UpdateFetch& fetch, const UpdateRoot& root,
                                                    const DocumentUrls& urls, HostPolicy policy);

// Without a version: the latest manifest on the download host, whose artifacts must be there too ("expected R2
// update origin"). With one: that version's release-pinned manifest (the receipt of the running version), from the
// code host when the download host answers 404; its version must be exactly the one asked for.
FetchResult<VerifiedManifest> fetch_update_manifest(const UpdateFetch& fetch, std::string_view root_key,
                                                    const std::optional<std::string>& running_version);

// Installer or portable, from the installer's registration and the uninstaller's files in the folder.
Result<PackageKind> detect_install_kind(const std::filesystem::path& install_folder,
                                        const platform::InstallFacts& facts);

// Nothing when the manifest is not newer; "this update requires a newer Windows build" below its minimum; else the
// version and the URL of the artifact of this installation's kind.
Result<std::optional<records::UpdateInfo>> select_update_artifact(std::string_view running_version,
                                                                  const VerifiedManifest& manifest, PackageKind kind,
                                                                  std::uint32_t windows_build);

// What one check reads besides the network.
struct UpdateCheckServices {
  platform::PackageIdentity package = platform::PackageIdentity::unknown;
  const platform::InstallFacts& facts;
  std::string root_key;
  std::function<Result<std::filesystem::path>()> installation_folder;
};

// One check: the latest manifest, compared with `running_version`, and the artifact for this installation.
Result<std::optional<records::UpdateInfo>> check_for_update(std::string_view running_version, const UpdateFetch& fetch,
                                                            const UpdateCheckServices& services);

} // namespace tessaline::update
