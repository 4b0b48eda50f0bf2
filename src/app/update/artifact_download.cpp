/*
 * Streams one artifact into a new partial file and gives it its final name only after its size and
 * digest have passed. Both public functions pick an artifact from the receipt by kind and run the
 * same private download, differing in where progress starts. The sink writes each piece as it
 * arrives; then the length check, flush, close, digest check, rename and zone mark follow in that
 * order. The file opened by the last check is what the caller receives.
 */
#include "app/update/artifact_download.hpp"

#include <cstddef>
#include <limits>
#include <optional>
#include <string>

#include "app/update/file_writes.hpp"
#include "app/update/private_update_folders.hpp"
#include "app/update/update_job_context.hpp"
#include "platform/file_replace.hpp"

namespace tessaline::update {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A program stays runnable once its ".partial" has become it.
bool names_program(const std::filesystem::path& path) {
  // Case is folded for ASCII letters alone, so "Setup.EXE" counts as a program whatever the
  // locale.
  std::string extension = path.extension().string();
  for (char& c : extension)
    c = ascii_lower(c);
  return extension == ".exe";
}

Result<platform::WritableFile> create_partial(const std::filesystem::path& partial,
                                              const std::filesystem::path& final_path) {
  // The final name decides, because the partial's own extension is "partial" for programs too.
  auto file =
      names_program(final_path) ? platform::create_new_program_file(partial) : platform::create_new_file(partial);
  if (!file)
    return fail(file.error().message);
  return std::move(*file);
}

HostPolicy artifact_policy(const VerifiedManifest& receipt) {
  return receipt.from_code_host ? HostPolicy::CodeHost : HostPolicy::PackageHost;
}

// The download itself; `offset` is added to every progress value.
Result<UpdateFile> download(const UpdateFetch& fetch, const VerifiedManifest& receipt, const Artifact& artifact,
                            const std::filesystem::path& final_path, const DownloadProgress& progress,
                            std::uint64_t offset, std::uint64_t total) {
  const std::filesystem::path partial = partial_download_path(final_path);
  platform::WritableFile file = TRY(create_partial(partial, final_path));
  std::uint64_t received = 0;
  const platform::HttpsBodySink take = [&](std::string_view piece) -> std::optional<std::string> {
    // Written as a subtraction so that the test cannot wrap; it also keeps the addition in the
    // next check exact.
    if (piece.size() > std::numeric_limits<std::uint64_t>::max() - received)
      return "update response length overflow";
    // Nothing of a piece that goes past the signed size is written.
    if (received + piece.size() > artifact.size)
      return "update response exceeds signed size/limit";
    if (auto written = write_all_bytes(file, std::as_bytes(std::span(piece.data(), piece.size()))); !written)
      return written.error().message;
    // Counted after the write succeeded. With an offset of 500, a first piece of 20 bytes reports
    // 520.
    received += piece.size();
    if (progress)
      progress(offset + received, total);
    return std::nullopt;
  };
  if (auto streamed = http_stream(fetch, artifact.url, artifact_policy(receipt), false, take); !streamed)
    return std::unexpected(streamed.error().error);
  // The sink guards only the upper bound; a body that ends early shows here.
  if (received != artifact.size)
    return fail("update download was incomplete");
  // Flushed before the rename, so the final name does not stand for bytes still waiting in a
  // cache.
  if (auto flushed = file.flush_to_disk(); !flushed)
    return fail(flushed.error().message);
  if (auto closed = file.close(); !closed)
    return fail(closed.error().message);
  TRY(verify_update_file(partial, artifact.size, artifact.sha256));
  if (auto moved = platform::move_replacing(partial, final_path, true); !moved)
    return fail(moved.error().message);
  TRY_VOID(write_zone_mark(final_path));
  // Checked again under the final name, since the rename and the mark came after the first check.
  return verify_update_file(final_path, artifact.size, artifact.sha256);
}

} // namespace

// Only the last extension is replaced: "setup.v2.exe" gives "setup.v2.partial".
std::filesystem::path partial_download_path(const std::filesystem::path& final_path) {
  std::filesystem::path partial = final_path;
  partial.replace_extension("partial");
  return partial;
}

Result<UpdateFile> download_artifact(const UpdateFetch& fetch, const VerifiedManifest& receipt, PackageKind kind,
                                     const std::filesystem::path& final_path, const DownloadProgress& progress,
                                     std::uint64_t total) {
  return download(fetch, receipt, artifact_for_kind(receipt, kind), final_path, progress, 0, total);
}

Result<UpdateFile> download_rollback_installer(const UpdateFetch& fetch, const VerifiedManifest& receipt,
                                               const std::filesystem::path& final_path,
                                               const RollbackProgress& progress) {
  // After a first package of 300 bytes with a total of 500, the installer's first 20 bytes report
  // 320 of 500.
  return download(fetch, receipt, artifact_for_kind(receipt, PackageKind::installer), final_path, progress.send,
                  progress.after.size, progress.total);
}

} // namespace tessaline::update
