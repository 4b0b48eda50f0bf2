#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/update/artifact_download.hpp"
#include "app/update/manifest_verification.hpp"
#include "app/update/private_update_folders.hpp"
#include "app/update/staging_directory.hpp"
#include "app/update/update_files.hpp"
#include "app/update/update_settings.hpp"
#include "platform/https_client.hpp"
#include "platform/install_facts.hpp"
#include "support/clock.hpp"
#include "support/crypto/random_source.hpp"
#include "support/result.hpp"

namespace tessaline::update {

// Whether this process may update its installation: asked of the install facts once, on the first call (several
// threads calling first at once included), and answered from that afterwards. Only an unpackaged program may.
class PackageIdentityState {
public:
  bool in_app_updates_available(const platform::InstallFacts& facts);

private:
  std::once_flag once_;
  platform::PackageIdentity identity_ = platform::PackageIdentity::unknown;
};

// The state of this process.
PackageIdentityState& process_package_identity();
bool in_app_updates_available(const platform::InstallFacts& facts);

// Two files in the folder, "<stem>.json" with the receipt's signed bytes and then "<stem>.sig" with its signature,
// each replaced whole and flushed; the second only when the first was written.
Result<void> write_receipt_files(const std::filesystem::path& folder, std::string_view stem,
                                 const VerifiedManifest& receipt);

// A staged update: the private download cache with both receipts and the verified packages, held open until the
// install step has copied them. Ending it closes the packages, then the folders, and deletes the cache's files and
// the cache itself.
struct StagedUpdate {
  DownloadCacheGuard cache; // first, so that it ends last, once every handle below is closed
  VerifiedManifest candidate;
  VerifiedManifest current;
  std::vector<StagingDirectory> folder_handles; // the updates folder, then the cache
  std::vector<UpdateFile> package_files;        // the package, then for an installer the rollback installer
  PackageKind kind = PackageKind::portable;

  const std::filesystem::path& cache_folder() const { return cache.folder(); }
};

// Ends the staged update now (the same as dropping it).
void discard_staged_update(StagedUpdate staged);

// What a staging uses besides its arguments; the settings program passes the system's.
struct StageServices {
  platform::HttpsClient& client;
  const Clock& clock;
  const platform::InstallFacts& facts;
  UpdateTrustSettings trust;
  std::function<Result<std::filesystem::path>()> installation_folder;
  crypto::RandomSource& random;
  std::string running_version;
  // The once-only package state; the process's own when null.
  PackageIdentityState* package_state = nullptr;
};

// Stages the update the user accepted: everything that allows it is checked again against fresh data (in-app
// updates, the latest signed manifest, which must still be `accepted_version` exactly, newer than the running
// version and not above this Windows build; the running version's signed manifest; the installed files against it),
// then a new private cache "cache-<32 hex digits>" in the updates folder receives both receipts and the package of
// this installation's kind (and, for an installer, the running version's installer for a rollback). The cancel flag
// is looked at after the file check, during the downloads and after them. Any failure leaves no cache.
Result<StagedUpdate> stage_update(std::string_view accepted_version, const DownloadProgress& progress,
                                  const std::atomic<bool>& cancel, const StageServices& services);

// Stores the time of an update check (Unix seconds; 0 for a clock before 1970) as the configuration's
// last_update_check_unix_secs under the configuration lock, and gives it.
Result<std::uint64_t> record_update_check(const Clock& clock);

} // namespace tessaline::update
