/*
 * Prepares an update for installation: stage_update fetches the newest manifest and the running
 * version's receipt, compares both with this machine, then downloads the packages into a new
 * private cache folder. The checks come first, so a refusal costs no package download and leaves
 * no cache. From the creation of the cache on, a StagedUpdate owns the folder, its handles and the
 * package files, and ending it removes the cache. The caller receives that ownership on success
 * and can give it up through discard_staged_update. Whether updates are offered at all depends on
 * a package identity looked up once per state object.
 */
#include "app/update/update_staging.hpp"

#include <array>

#include "app/config/config_members.hpp"
#include "app/files/atomic_write.hpp"
#include "app/update/installation_checks.hpp"
#include "app/update/update_check.hpp"
#include "app/update/update_job_context.hpp"
#include "app/update/update_jobs.hpp"
#include "app/update/update_version.hpp"
#include "app/update/windows_build.hpp"
#include "support/hex.hpp"

namespace tessaline::update {
namespace {

constexpr std::string_view cancelled_message = "update download cancelled";

std::string_view package_file_name(PackageKind kind) {
  return kind == PackageKind::installer ? "setup.exe" : "portable.zip";
}

// Without a version this asks for the latest manifest, with one for that version's receipt. Only
// the inner error of a failed fetch is passed on.
Result<VerifiedManifest> fetch_receipt(const UpdateFetch& fetch, std::string_view root_key,
                                       const std::optional<std::string>& version) {
  auto receipt = fetch_update_manifest(fetch, root_key, version);
  if (!receipt)
    return std::unexpected(std::move(receipt.error().error));
  return std::move(*receipt);
}

// Sixteen random bytes become 32 hex digits after the prefix. The prefix also keeps the name from
// passing is_job_id, so a cache cannot be taken for a job folder beside it.
Result<std::string> random_cache_name(crypto::RandomSource& random) {
  std::array<std::uint8_t, 16> bytes{};
  TRY_VOID(random.fill(bytes));
  return "cache-" + hex_encode(bytes);
}

} // namespace

// The first call decides for the life of this object; facts passed later are not consulted.
// call_once also makes concurrent first calls wait for the one lookup.
bool PackageIdentityState::in_app_updates_available(const platform::InstallFacts& facts) {
  std::call_once(once_, [&] { identity_ = facts.package_identity(); });
  return identity_ == platform::PackageIdentity::unpackaged;
}

PackageIdentityState& process_package_identity() {
  static PackageIdentityState state;
  return state;
}

bool in_app_updates_available(const platform::InstallFacts& facts) {
  return process_package_identity().in_app_updates_available(facts);
}

// Writes the manifest bytes as held instead of serialising the parsed manifest again, because the
// signature covers those exact bytes.
Result<void> write_receipt_files(const std::filesystem::path& folder, std::string_view stem,
                                 const VerifiedManifest& receipt) {
  const std::string name(stem);
  TRY(files::write_file_atomic(folder / (name + ".json"), receipt.manifest_bytes,
                               files::AtomicWritePolicy::durable_file()));
  TRY(files::write_file_atomic(folder / (name + ".sig"), receipt.signature_text,
                               files::AtomicWritePolicy::durable_file()));
  return {};
}

// Files are released before the folders and both before the guard runs, so the removal does not
// meet handles this update still holds.
void discard_staged_update(StagedUpdate staged) {
  staged.package_files.clear();
  staged.folder_handles.clear();
  // The guard removes the cache as `staged` ends here.
}

Result<StagedUpdate> stage_update(std::string_view accepted_version, const DownloadProgress& progress,
                                  const std::atomic<bool>& cancel, const StageServices& services) {
  PackageIdentityState& package = services.package_state ? *services.package_state : process_package_identity();
  if (!package.in_app_updates_available(services.facts))
    return fail("in-app updates are unavailable for this installation");
  const UpdateFetch fetch{services.client, services.clock, cancel, services.trust.hosts};
  VerifiedManifest candidate = TRY(fetch_receipt(fetch, services.trust.root_key, std::nullopt));
  // The manifest was fetched anew, so it may have moved on since the user agreed: accepting 1.4.0
  // when 1.5.0 is now the latest stops here rather than installing something else.
  if (candidate.manifest.version != accepted_version)
    return fail("offered update is no longer the latest version; check for updates again");
  const UpdateVersion offered = TRY(parse_update_version(candidate.manifest.version));
  const UpdateVersion running = TRY(parse_update_version(services.running_version));
  // An equal version is refused as well.
  if (!(offered > running))
    return fail("update is not newer than the running version");
  const std::uint32_t build = TRY(parse_windows_build(TRY(services.facts.windows_build_text())));
  if (candidate.manifest.min_windows_build > build)
    return fail("this update requires a newer Windows build");
  VerifiedManifest current = TRY(fetch_receipt(fetch, services.trust.root_key, services.running_version));
  const std::filesystem::path install_root = TRY(services.installation_folder());
  const PackageKind kind = TRY(detect_install_kind(install_root, services.facts));
  TRY(verify_installed_files(artifact_for_kind(current, kind).files, install_root));
  // A cancel seen here ends the work before the updates folder or the cache is created.
  if (cancel.load())
    return fail(std::string(cancelled_message));

  const std::filesystem::path updates = TRY(updates_root());
  TRY_VOID(create_private_directory_chain(updates));
  const std::filesystem::path cache_folder = updates / TRY(random_cache_name(services.random));
  // Both manifests are moved into the staged update, so later steps must read staged.candidate and
  // staged.current. Any early return from here on ends it, and its guard removes the cache.
  StagedUpdate staged{
      TRY(create_private_download_cache(cache_folder)), std::move(candidate), std::move(current), {}, {}, kind};
  staged.folder_handles.push_back(TRY(pin_directory(updates)));
  staged.folder_handles.push_back(TRY(pin_directory(cache_folder)));
  TRY_VOID(write_receipt_files(cache_folder, "updates-v1", staged.candidate));
  TRY_VOID(write_receipt_files(cache_folder, "current-v1", staged.current));

  const Artifact& package_artifact = artifact_for_kind(staged.candidate, kind);
  // An installer update also fetches the current version's installer for rollback, so sizes of 50
  // and 48 million bytes give a total of 98 million; a portable update counts its one package.
  std::uint64_t total = package_artifact.size;
  if (kind == PackageKind::installer)
    total += artifact_for_kind(staged.current, PackageKind::installer).size;
  if (progress)
    progress(0, total);
  staged.package_files.push_back(
      TRY(download_artifact(fetch, staged.candidate, kind, cache_folder / package_file_name(kind), progress, total)));
  if (kind == PackageKind::installer)
    staged.package_files.push_back(TRY(download_rollback_installer(
        fetch, staged.current, cache_folder / "rollback-setup.exe", {progress, package_artifact, total})));
  // Catches a cancel that arrived as the last download finished; without it the update would be
  // returned as staged.
  if (cancel.load())
    return fail(std::string(cancelled_message));
  return staged;
}

Result<std::uint64_t> record_update_check(const Clock& clock) {
  const std::int64_t millis = clock.unix_millis();
  // A clock before 1970 is recorded as 0: -1500 ms would divide to -1 and cast to a huge unsigned
  // number. Otherwise part seconds are dropped, so 1999 ms gives 1.
  const std::uint64_t seconds = millis < 0 ? 0 : static_cast<std::uint64_t>(millis / 1000);
  TRY(config::save_last_update_check(seconds));
  return seconds;
}

} // namespace tessaline::update
