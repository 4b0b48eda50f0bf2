#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "app/update/manifest_verification.hpp"
#include "app/update/update_files.hpp"
#include "app/update/update_http.hpp"
#include "app/update/update_records.hpp"
#include "support/result.hpp"

namespace tessaline::update {

// Bytes of this staging received so far and the total it expects; a receiver that is gone drops it.
using DownloadProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

// The download's temporary file: the final path with the extension "partial" ("setup.exe" gives "setup.partial").
std::filesystem::path partial_download_path(const std::filesystem::path& final_path);

// Downloads the receipt's artifact of that kind to `final_path` and gives it held open, verified. The address is the
// receipt's own (a receipt of the download host may redirect to public hosts, one of the code host to its release
// hosts), through the request loop of http_stream; the body goes to a new ".partial" file (an existing one fails with
// the system's error before any request) and is never more than the signed size ("update response exceeds signed
// size/limit"; fewer: "update download was incomplete"); it must have the signed digest before it is renamed to the
// final name and marked as coming from the Internet. Progress goes as (bytes so far, total). A failure leaves its
// files for the caller to remove.
Result<UpdateFile> download_artifact(const UpdateFetch& fetch, const VerifiedManifest& receipt, PackageKind kind,
                                     const std::filesystem::path& final_path, const DownloadProgress& progress,
                                     std::uint64_t total);

// Where the rollback installer's progress stands: after the first package's bytes.
struct RollbackProgress {
  const DownloadProgress& send;
  const Artifact& after; // the artifact downloaded before, whose size every value starts from
  std::uint64_t total = 0;
};

// The receipt's installer artifact, as download_artifact, progress counted on from the first package.
Result<UpdateFile> download_rollback_installer(const UpdateFetch& fetch, const VerifiedManifest& receipt,
                                               const std::filesystem::path& final_path,
                                               const RollbackProgress& progress);

} // namespace tessaline::update
