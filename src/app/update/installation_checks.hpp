#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "app/update/update_files.hpp"
#include "app/update/update_job_context.hpp"
#include "app/update/update_records.hpp"
#include "support/result.hpp"

namespace tessaline::update {

// The files every installation may hold, in the order they are checked.
inline constexpr std::string_view installation_file_names[] = {
    "tessaline-app.exe", "tessaline-settings.exe", "tessaline-updater.exe", "README.txt", "THIRD_PARTY_NOTICES.txt"};

// The artifact's payload file of that relative path, or null.
const PayloadFile* find_payload_file(const Artifact& artifact, std::string_view path);

// A job in `complete`, `cancelled` or `rolled_back` changes nothing any more.
bool is_finished_phase(JobPhase phase);

// The payload files as installed, each opened and checked for size and SHA-256 in the artifact's order. All stay
// open until every one is checked, so none can change between the checks; the first failure is the result.
Result<std::vector<UpdateFile>> verify_installed_files(std::span<const PayloadFile> files,
                                                       const std::filesystem::path& install_folder);

// A job may be recovered only while its journal shows a changed, unfinished installation ("job is not
// recoverable") and every installation file present is the source's or the candidate's ("missing source file",
// "missing candidate file", "installation changed outside this job; recovery refused").
Result<void> check_recoverable_installation(const UpdateJobContext& context,
                                            const std::filesystem::path& install_folder);

// The job folder's updater, checked against the source receipt and held open until it has been launched.
struct StagedHelper {
  std::filesystem::path path;
  UpdateFile file;
};
// "helper missing from current receipt" when the receipt declares none; the update-file check's errors otherwise.
Result<StagedHelper> find_staged_helper(const UpdateJobContext& context);

} // namespace tessaline::update
