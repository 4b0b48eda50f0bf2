#include "app/updater/backup.hpp"

#include "app/update/private_update_folders.hpp"
#include "app/update/update_files.hpp"
#include "app/update/updater_handoff.hpp"
#include "platform/path_inspection.hpp"

namespace tessaline::updater {

std::filesystem::path backup_folder(const update::UpdateJobContext& context) {
  return context.folder / backup_folder_name;
}

Result<void> create_backup(const update::UpdateJobContext& context) {
  const auto folder = backup_folder(context);
  TRY_VOID(update::create_private_directory_chain(folder));
  for (const auto& file : update::artifact_for_kind(context.source, context.job.kind).files) {
    const auto copy = folder / file.path;
    if (platform::inspect_path(copy)) {
      TRY(update::verify_update_file(copy, file.size, file.sha256));
      continue;
    }
    TRY_VOID(update::copy_file_checked(context.job.install_root / file.path, copy, file));
  }
  return {};
}

} // namespace tessaline::updater
