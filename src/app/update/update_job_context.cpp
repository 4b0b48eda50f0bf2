/*
 * Opens an existing update job and checks that its parts belong together before handing them out
 * as one context. open_update_job ties the token, the folders, job.json, the installation path and
 * the two signed receipts to each other, and the pending marker functions compare that context
 * with the marker in the installation folder. The install gate is a separate lock file in the same
 * folder, held through the returned pointer. The marker functions do not take the gate themselves.
 */
#include "app/update/update_job_context.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "app/update/install_paths.hpp"
#include "app/update/update_files.hpp"
#include "app/update/update_jobs.hpp"
#include "app/update/update_state_files.hpp"
#include "app/update/update_version.hpp"
#include "support/crypto/sha256.hpp"
#include "support/hex.hpp"

namespace tessaline::update {
namespace {

std::string digest_of(std::string_view bytes) { return hex_encode(crypto::sha256(crypto::as_bytes(bytes))); }

std::filesystem::path pending_marker_path(const UpdateJobContext& context) {
  return context.job.install_root / ".tessaline-update.pending.json";
}

} // namespace

Result<std::string> read_limited_file(const std::filesystem::path& path, std::size_t limit) {
  auto file = TRY(open_update_file(path));
  std::string bytes;
  std::array<std::uint8_t, 8192> chunk{};
  for (;;) {
    const auto got = TRY(file.read(chunk));
    // Zero bytes read means the end, so an empty file gives an empty string, not a failure.
    if (got == 0)
      return bytes;
    bytes.append(reinterpret_cast<const char*>(chunk.data()), got);
    // Checked after each chunk, so no more than one chunk of 8192 bytes past the limit is ever
    // held. A file of exactly `limit` bytes passes.
    if (bytes.size() > limit)
      return fail("update metadata exceeds limit");
  }
}

Result<VerifiedManifest> read_receipt(const std::filesystem::path& folder, std::string_view name,
                                      const ReceiptTrust& trust) {
  const std::string base(name);
  auto manifest = TRY(read_limited_file(folder / (base + ".json"), max_manifest_size));
  auto signature = TRY(read_limited_file(folder / (base + ".sig"), max_signature_size));
  return verify_manifest(manifest, signature, trust.root, trust.hosts);
}

Result<JobReceipts> verify_job_receipts(const std::filesystem::path& job_folder, const Job& job,
                                        const ReceiptTrust& trust) {
  auto candidate = TRY(read_receipt(job_folder, "updates-v1", trust));
  auto source = TRY(read_receipt(job_folder, "current-v1", trust));
  if (source.manifest.version != job.source_version)
    return fail("current-version receipt does not match the installed version");
  // Order needs parsed versions: compared as text, "1.10.0" would sort before "1.9.0". An equal
  // version is refused as well.
  const auto candidate_version = TRY(parse_update_version(candidate.manifest.version));
  const auto source_version = TRY(parse_update_version(source.manifest.version));
  if (!(candidate_version > source_version))
    return fail("update is not newer than the running version");
  // A valid signature does not show that a receipt is the one this job was created with. The
  // digests over the exact manifest bytes do, so another correctly signed receipt put in the
  // folder fails here.
  if (digest_of(candidate.manifest_bytes) != job.candidate_digest ||
      digest_of(source.manifest_bytes) != job.source_digest)
    return fail("job receipt mismatch");
  return JobReceipts{std::move(candidate), std::move(source)};
}

const Artifact& artifact_for_kind(const VerifiedManifest& receipt, PackageKind kind) {
  const auto& artifacts = receipt.manifest.artifacts;
  // The second artifact's kind is not compared, so this relies on the receipt holding one of each
  // kind. The result refers into `receipt` and must not outlive it.
  return artifacts.front().kind == kind ? artifacts.front() : artifacts.at(1);
}

Result<UpdateJobContext> open_update_job(std::string_view job_id, std::string_view token, const ReceiptTrust& trust) {
  if (!is_job_token(token))
    return fail("invalid update job token");
  const auto folder = TRY(job_directory(job_id));
  // Both folders are opened before job.json and the receipts are read, so everything below comes
  // from folders already checked and held. The handles then move into the context.
  auto root_handle = TRY(open_verified_staging_directory(folder.parent_path()));
  auto folder_handle = TRY(open_verified_staging_directory(folder));
  auto job = TRY(read_job_file(folder / "job.json"));
  // The record must repeat the ID and token that were asked for, so a job.json copied from another
  // job's folder is refused.
  if (job.schema != 1 || job.id != job_id || job.token != token)
    return fail("update job identity mismatch");
  const auto resolved = TRY(check_install_path(job.install_root));
  // The job recorded the resolved path when it was created. If that path now resolves to another
  // folder, the job must not go on.
  if (!same_install_path(job.install_root, resolved))
    return fail("installation root changed");
  auto receipts = TRY(verify_job_receipts(folder, job, trust));
  return UpdateJobContext{std::move(job),
                          folder,
                          std::move(receipts.candidate),
                          std::move(receipts.source),
                          std::move(root_handle),
                          std::move(folder_handle)};
}

Result<void> check_pending_marker(const UpdateJobContext& context) {
  auto marker = TRY(read_pending_marker_file(pending_marker_path(context)));
  if (marker.schema != 1 || marker.job_id != context.job.id || marker.token != context.job.token)
    return fail("pending installation belongs to another job");
  return {};
}

Result<void> remove_pending_marker(const UpdateJobContext& context) {
  // Ownership comes first, so a marker of another job stays where it is.
  TRY_VOID(check_pending_marker(context));
  std::error_code error;
  // remove() returns false without an error when the file is already gone. That counts as a
  // failure too, because the check above has just read it.
  if (!std::filesystem::remove(pending_marker_path(context), error) || error)
    return fail("cannot remove {}: {}", pending_marker_path(context).string(),
                error ? error.message() : std::string("it is gone"));
  return {};
}

// Has three outcomes: a failure, an empty optional when another process holds the gate, and a held
// gate. Callers must test the Result first and then the optional.
Result<std::optional<InstallGate>> try_install_gate(const std::filesystem::path& install_root) {
  TRY(check_install_path(install_root));
  const auto path = install_root / ".tessaline-update.lock";
  // Looked at before the open, so that a link in this place is refused rather than opened.
  if (names_reparse_point(path))
    return fail("update gate is a reparse point");
  auto attempt = platform::try_open_exclusive(path);
  if (!attempt)
    return fail("another updater owns this installation: {}", attempt.error().message);
  if (!attempt->regular_file)
    return fail("another updater owns this installation: {} is not a regular file", path.string());
  if (!attempt->lock)
    return std::optional<InstallGate>{};
  return std::optional<InstallGate>(std::move(attempt->lock));
}

Result<InstallGate> acquire_install_gate(const std::filesystem::path& install_root) {
  // Makes a single attempt and does not wait; the empty optional becomes a failure here.
  auto gate = TRY(try_install_gate(install_root));
  if (!gate)
    return fail("another updater owns this installation: {} is in use by another process",
                (install_root / ".tessaline-update.lock").string());
  return std::move(*gate);
}

} // namespace tessaline::update
