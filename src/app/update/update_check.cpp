/*
 * Fetches the signed manifest, finds out how this copy was installed and picks the artifact to
 * offer. Manifests come through fetch_signed_document, so no version or address is read from one
 * before its signature has verified. check_for_update compares versions before it reads the
 * folder, the registration or the Windows build, so a program that is up to date needs none of
 * them. The kind of a fetch error matters inside, where a missing receipt leads to the second
 * host; check_for_update passes on only the plain error.
 */
#include "app/update/update_check.hpp"

#include <algorithm>
#include <system_error>

#include "app/update/install_paths.hpp"
#include "app/update/update_version.hpp"
#include "app/update/windows_build.hpp"

namespace tessaline::update {
namespace {

// Changes A to Z and leaves other bytes alone, whatever the locale, so the bytes of a UTF-8 name
// stay intact.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Takes a copy to lower its case: "UNINS000.EXE" becomes "unins000.exe" and matches, while
// "unins000.msg" fails on its ending.
bool is_uninstaller_bookkeeping(std::string name) {
  std::ranges::transform(name, name.begin(), ascii_lower);
  return name.starts_with("unins") && (name.ends_with(".exe") || name.ends_with(".dat"));
}

// Whether the folder holds the uninstaller's files.
Result<bool> has_uninstaller_bookkeeping(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error)
    return fail("{}: {}", folder.string(), error.message());
  bool found = false;
  // A failed increment turns the iterator into the end one, so the loop stops as if the listing
  // were complete. The test of the error after the loop tells the two apart.
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (!is_uninstaller_bookkeeping(entries->path().filename().string()))
      continue;
    // Looks at the entry itself, not at a link's target. A folder or link under such a name
    // refuses the whole answer, and the loop goes on after a match so that later entries are held
    // to the same rule.
    const auto status = entries->symlink_status(error);
    if (error)
      return fail("{}: {}", entries->path().string(), error.message());
    if (status.type() == std::filesystem::file_type::directory || status.type() == std::filesystem::file_type::symlink)
      return fail("unsafe installer bookkeeping");
    found = true;
  }
  if (error)
    return fail("{}: {}", folder.string(), error.message());
  return found;
}

} // namespace

FetchResult<VerifiedManifest> fetch_signed_document(const UpdateFetch& fetch, const UpdateRoot& root,
                                                    const DocumentUrls& urls, HostPolicy policy) {
  // The second pass fetches both documents again, because a manifest and a signature from
  // different releases would not verify together. It is reached only from an untrusted signature
  // at the download host; a failed download, another verification error or the code host returns
  // on the first pass.
  for (bool refresh : {false, true}) {
    auto manifest = http_get(fetch, urls.manifest, max_manifest_size, policy, refresh);
    if (!manifest)
      return std::unexpected(manifest.error());
    auto signature = http_get(fetch, urls.signature, max_signature_size, policy, refresh);
    if (!signature)
      return std::unexpected(signature.error());
    auto verified = verify_manifest(*manifest, *signature, root, fetch.hosts);
    // A cache on the way may still hold the signature of an older manifest; one fresh fetch settles it.
    if (!verified && !refresh && policy == HostPolicy::DownloadHost && is_untrusted_signature(verified.error()))
      continue;
    if (!verified)
      return fetch_failed(verified.error());
    return std::move(*verified);
  }
  return fetch_failed(Error{std::string(untrusted_signature_message)}); // not reached: the second pass returns
}

FetchResult<VerifiedManifest> fetch_update_manifest(const UpdateFetch& fetch, std::string_view root_key,
                                                    const std::optional<std::string>& running_version) {
  auto root = load_update_root(root_key);
  if (!root)
    return fetch_failed(root.error());
  if (!running_version) {
    auto latest = fetch_signed_document(fetch, *root, latest_manifest_urls(fetch.hosts), HostPolicy::DownloadHost);
    if (latest && latest->from_code_host)
      return fetch_failed(Error{"expected R2 update origin"});
    return latest;
  }
  auto pinned = release_manifest_urls(*running_version, UpdateOrigin::download_host, fetch.hosts);
  if (!pinned)
    return fetch_failed(pinned.error());
  auto receipt = fetch_signed_document(fetch, *root, *pinned, HostPolicy::DownloadHost);
  // Only a missing receipt leads to the code host. An untrusted signature or another fetch error
  // stays the answer and is not covered up by a second source.
  if (!receipt && receipt.error().kind == FetchErrorKind::receipt_missing) {
    auto code_urls = release_manifest_urls(*running_version, UpdateOrigin::code_host, fetch.hosts);
    if (!code_urls)
      return fetch_failed(code_urls.error());
    receipt = fetch_signed_document(fetch, *root, *code_urls, HostPolicy::CodeHost);
  }
  if (!receipt)
    return receipt;
  // A good signature shows who signed the manifest, not which release it describes, so another
  // release's genuine manifest has to be turned away here. The versions are compared as exact
  // text.
  if (receipt->manifest.version != *running_version)
    return fetch_failed(Error{"current-version receipt does not match the installed version"});
  return receipt;
}

Result<PackageKind> detect_install_kind(const std::filesystem::path& install_folder,
                                        const platform::InstallFacts& facts) {
  const auto registration = TRY(facts.installer_location());
  // An empty location would otherwise pass for an installation somewhere else and could make this
  // copy look portable.
  if (registration && registration->empty())
    return fail("empty install registration");
  const bool bookkeeping = TRY(has_uninstaller_bookkeeping(install_folder));
  const bool registered_here = registration && same_install_path(std::filesystem::path(*registration), install_folder);
  // Both signs present means installer, both absent means portable. A registration for another
  // folder counts as absent here, so a portable copy beside an installed one is still portable.
  // One sign without the other is refused rather than guessed at.
  if (registered_here == bookkeeping)
    return registered_here ? PackageKind::installer : PackageKind::portable;
  return fail("installation registration/bookkeeping is inconsistent; use manual repair");
}

Result<std::optional<records::UpdateInfo>> select_update_artifact(std::string_view running_version,
                                                                  const VerifiedManifest& manifest, PackageKind kind,
                                                                  std::uint32_t windows_build) {
  const auto offered = TRY(parse_update_version(manifest.manifest.version));
  const auto running = TRY(parse_update_version(running_version));
  // An equal version is not an update either. This test comes before the one of the Windows build,
  // so a current program on an old Windows gets nothing rather than an error.
  if (!(offered > running))
    return std::nullopt;
  // The minimum itself is accepted: with a minimum of 20000, build 20000 passes and 19999 is
  // refused.
  if (windows_build < manifest.manifest.min_windows_build)
    return fail("this update requires a newer Windows build");
  const auto& artifacts = manifest.manifest.artifacts;
  // Falls back to the second artifact without looking at its kind, so the manifest must list one
  // artifact of each kind. With fewer than two entries, at() may throw.
  const Artifact& chosen = artifacts.at(0).kind == kind ? artifacts.at(0) : artifacts.at(1);
  return records::UpdateInfo{manifest.manifest.version, chosen.url};
}

Result<std::optional<records::UpdateInfo>> check_for_update(std::string_view running_version, const UpdateFetch& fetch,
                                                            const UpdateCheckServices& services) {
  // An unknown package identity is refused along with a packaged one.
  if (services.package != platform::PackageIdentity::unpackaged)
    return fail("in-app updates are unavailable for this installation");
  auto manifest = fetch_update_manifest(fetch, services.root_key, std::nullopt);
  if (!manifest)
    return std::unexpected(manifest.error().error);
  const auto offered = TRY(parse_update_version(manifest->manifest.version));
  const auto running = TRY(parse_update_version(running_version));
  // select_update_artifact compares the versions again; this earlier test keeps a damaged
  // registration from failing a check that has nothing to offer.
  if (!(offered > running))
    return std::nullopt;
  const auto folder = TRY(services.installation_folder());
  const auto kind = TRY(detect_install_kind(folder, services.facts));
  const auto build = TRY(parse_windows_build(TRY(services.facts.windows_build_text())));
  return select_update_artifact(running_version, *manifest, kind, build);
}

} // namespace tessaline::update
