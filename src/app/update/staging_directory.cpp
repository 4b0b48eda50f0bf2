#include "app/update/staging_directory.hpp"

#include "app/update/install_paths.hpp"
#include "platform/private_directory.hpp"

namespace tessaline::update {

Result<StagingDirectory> open_staging_directory(const std::filesystem::path& path, bool write_access_list) {
  // A Linux owner may change the mode through any descriptor, so there is no separate right to ask for.
  static_cast<void>(write_access_list);
  const std::filesystem::path resolved = TRY(check_install_path(path));
  StagingDirectory directory = TRY(platform::OpenedObject::open_no_follow(resolved));
  if (directory.kind() != platform::ObjectKind::directory)
    return fail("staging directory is not a regular directory");
  return directory;
}

Result<void> check_staging_security(const StagingDirectory& directory) {
  return platform::check_private_directory(directory);
}

Result<StagingDirectory> open_verified_staging_directory(const std::filesystem::path& path) {
  StagingDirectory directory = TRY(open_staging_directory(path, false));
  TRY_VOID(check_staging_security(directory));
  return directory;
}

} // namespace tessaline::update
