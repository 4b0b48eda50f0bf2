/*
 * Compares files on disk with the sizes and digests that a job's receipts declare. The checks
 * cover a complete installation, one that an unfinished job left half changed, and the updater
 * copy in the job folder. Each looks up its expected values in the artifact chosen by the job's
 * kind or takes them from the caller.
 */
#include "app/update/installation_checks.hpp"

#include <algorithm>
#include <system_error>

#include "app/update/journal_state.hpp"

namespace tessaline::update {

const PayloadFile* find_payload_file(const Artifact& artifact, std::string_view path) {
  auto found = std::ranges::find(artifact.files, path, &PayloadFile::path);
  // Points into the artifact's own list, so it is valid only while that artifact lives and its
  // list is unchanged.
  return found == artifact.files.end() ? nullptr : &*found;
}

bool is_finished_phase(JobPhase phase) {
  return phase == JobPhase::complete || phase == JobPhase::cancelled || phase == JobPhase::rolled_back;
}

Result<std::vector<UpdateFile>> verify_installed_files(std::span<const PayloadFile> files,
                                                       const std::filesystem::path& install_folder) {
  std::vector<UpdateFile> opened;
  opened.reserve(files.size());
  for (const auto& file : files)
    opened.push_back(TRY(verify_update_file(install_folder / file.path, file.size, file.sha256)));
  return opened;
}

Result<void> check_recoverable_installation(const UpdateJobContext& context,
                                            const std::filesystem::path& install_folder) {
  const auto journal = TRY(read_journal(context.folder, context.job));
  // Without the mutated flag there is nothing to recover, and a finished phase has already settled
  // the outcome.
  if (!journal.mutated || is_finished_phase(journal.phase))
    return fail("job is not recoverable");
  const Artifact& source = artifact_for_kind(context.source, context.job.kind);
  const Artifact& candidate = artifact_for_kind(context.candidate, context.job.kind);
  for (const std::string_view name : installation_file_names) {
    const auto path = install_folder / name;
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    // Tested before the error code, which may also be set for a missing file; absence is accepted
    // here.
    if (status.type() == std::filesystem::file_type::not_found)
      continue;
    if (error)
      return fail("{}: {}", path.string(), error.message());
    const PayloadFile* in_source = find_payload_file(source, name);
    // A file that is present must be declared by both receipts, even if its content would match
    // just one of them.
    if (in_source == nullptr)
      return fail("missing source file");
    const PayloadFile* in_candidate = find_payload_file(candidate, name);
    if (in_candidate == nullptr)
      return fail("missing candidate file");
    auto file = TRY(open_update_file(path));
    const auto digest = TRY(hash_update_file(file));
    const auto matches = [&](const PayloadFile& payload) {
      return digest.length == payload.size && digest.sha256 == payload.sha256;
    };
    // Either version will do, as a stopped job may leave a mix: the app already the candidate's,
    // the settings program still the source's.
    if (!matches(*in_source) && !matches(*in_candidate))
      return fail("installation changed outside this job; recovery refused");
  }
  return {};
}

Result<StagedHelper> find_staged_helper(const UpdateJobContext& context) {
  // The source's entry is used, so a candidate's updater with other content is refused.
  const PayloadFile* helper =
      find_payload_file(artifact_for_kind(context.source, context.job.kind), "tessaline-updater.exe");
  if (helper == nullptr)
    return fail("helper missing from current receipt");
  auto path = context.folder / "tessaline-updater.exe";
  auto file = TRY(verify_update_file(path, helper->size, helper->sha256));
  return StagedHelper{std::move(path), std::move(file)};
}

} // namespace tessaline::update
