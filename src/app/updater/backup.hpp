#pragma once

#include <filesystem>

#include "app/update/update_job_context.hpp"
#include "support/result.hpp"

namespace tessaline::updater {

// The job's copy of the installed version, from which a portable update is undone.
inline constexpr std::string_view backup_folder_name = "backup";
std::filesystem::path backup_folder(const update::UpdateJobContext& context);

// Copies every file the installed version's receipt lists for the job's kind into the job's private "backup" folder,
// each checked before and after the copy. A copy already there is only checked ("update file length mismatch",
// "update file digest mismatch") and never overwritten, so a backup interrupted half way is simply made again.
Result<void> create_backup(const update::UpdateJobContext& context);

} // namespace tessaline::updater
