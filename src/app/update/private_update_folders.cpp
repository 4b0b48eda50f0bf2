/*
 * Makes and opens folders that only the current account may use, and cleans up download caches.
 * Paths are first brought to a form whose last component is a real name, existing ancestors pass
 * check_install_path, and new levels are made below the resolved result. Each created folder is
 * then opened and its privacy checked on the opened object. DownloadCacheGuard owns a finished
 * cache and deletes it unless disarmed.
 */
#include "app/update/private_update_folders.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include "app/update/install_paths.hpp"
#include "platform/file_streams.hpp"
#include "platform/private_directory.hpp"

namespace tessaline::update {
namespace {

// Without a trailing separator, so that the last component is the folder's own name.
std::filesystem::path folder_path(const std::filesystem::path& given) {
  std::filesystem::path path = given.lexically_normal();
  // "/a/b/" has an empty filename and becomes "/a/b". The relative-path test ends the loop at the
  // root, whose parent is the root itself.
  while (path.has_relative_path() && !path.has_filename())
    path = path.parent_path();
  return path;
}

bool has_parent(const std::filesystem::path& path) { return path.has_relative_path() && path.parent_path() != path; }

Result<StagingDirectory> open_private_folder(const std::filesystem::path& path) {
  StagingDirectory folder = TRY(open_staging_directory(path, false));
  TRY_VOID(check_staging_security(folder));
  return folder;
}

} // namespace

Result<void> protect_private_directory(const std::filesystem::path& folder) {
  const StagingDirectory directory = TRY(open_staging_directory(folder, true));
  TRY_VOID(platform::protect_private_directory(directory));
  // Checked on the same open object that was just changed, not on whatever the path names by now.
  return check_staging_security(directory);
}

Result<void> create_private_directory_chain(const std::filesystem::path& path) {
  return create_private_directory_chain(path, platform::create_private_directory);
}

Result<void> create_private_directory_chain(const std::filesystem::path& given, const PrivateFolderStep& create_step) {
  if (!given.is_absolute())
    return fail("private directory path must be absolute");
  const std::filesystem::path path = folder_path(given);
  std::vector<std::filesystem::path> missing;
  std::filesystem::path existing = path;
  // Climbs to the nearest existing ancestor. For /a/b/c/d with only /a/b present, missing becomes
  // [/a/b/c/d, /a/b/c] and existing ends as /a/b. symlink_status does not follow links, so a
  // dangling link counts as existing.
  for (;;) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(existing, error);
    // A missing path may be reported with an error code set as well, so it is recognised before
    // other errors end the search.
    const bool not_found =
        status.type() == std::filesystem::file_type::not_found || error == std::errc::no_such_file_or_directory;
    if (!not_found && error)
      return fail("{}: {}", existing.string(), error.message());
    if (!not_found)
      break;
    missing.push_back(existing);
    if (!has_parent(existing))
      return fail("missing directory ancestor");
    existing = existing.parent_path();
  }
  if (missing.empty())
    return protect_private_directory(path);

  std::filesystem::path current = TRY(check_install_path(existing));
  // Keeps every level's handle open until the function returns.
  std::vector<StagingDirectory> held;
  held.push_back(TRY(open_staging_directory(current, false)));
  // Reversed, because missing was filled from the deepest level up: in the example c is made
  // before d.
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    if (!level->has_filename())
      return fail("missing private directory name");
    current /= level->filename();
    auto created = create_step(current);
    // Another process may have made the folder since the search. It is accepted only if it can be
    // made private, and is then opened and checked like a new one.
    if (!created && created.error().kind == platform::FileFailureKind::already_exists)
      TRY_VOID(protect_private_directory(current));
    else if (!created)
      return fail(created.error().message);
    held.push_back(TRY(open_private_folder(current)));
  }
  return {};
}

Result<void> create_private_cache_directory(const std::filesystem::path& given) {
  if (!given.is_absolute())
    return fail("private directory path must be absolute");
  const std::filesystem::path path = folder_path(given);
  if (!has_parent(path))
    return fail("missing cache parent");
  const std::filesystem::path parent = TRY(check_install_path(path.parent_path()));
  const StagingDirectory held_parent = TRY(open_staging_directory(parent, false));
  if (!path.has_filename())
    return fail("missing cache name");
  const std::filesystem::path target = parent / path.filename();
  // Unlike in the chain, an existing folder is an error here, since the cache's contents must be
  // this caller's own.
  if (auto created = platform::create_private_directory(target); !created)
    return fail(created.error().message);
  // Only the check matters; the returned handle is closed at once.
  TRY(open_private_folder(target));
  return {};
}

DownloadCacheGuard::DownloadCacheGuard(DownloadCacheGuard&& other) noexcept
    : folder_(std::move(other.folder_)), armed_(std::exchange(other.armed_, false)) {}

DownloadCacheGuard& DownloadCacheGuard::operator=(DownloadCacheGuard&& other) noexcept {
  if (this != &other) {
    // The folder held so far is cleaned up before the new one takes its place; the self-assignment
    // test keeps a guard from deleting its own.
    remove_staged_files(*this);
    folder_ = std::move(other.folder_);
    armed_ = std::exchange(other.armed_, false);
  }
  return *this;
}

DownloadCacheGuard::~DownloadCacheGuard() { remove_staged_files(*this); }

void remove_staged_files(const DownloadCacheGuard& guard) {
  if (!guard.armed())
    return;
  std::error_code ignored;
  for (std::string_view name : staged_file_names)
    std::filesystem::remove(guard.folder() / name, ignored);
  // Comes last because remove takes a directory only when it is empty.
  std::filesystem::remove(guard.folder(), ignored);
}

Result<DownloadCacheGuard> create_private_download_cache(const std::filesystem::path& path) {
  if (auto created = create_private_cache_directory(path); !created)
    return fail("cannot create private download cache: {}", created.error().message);
  // The guard exists only after creation succeeded, so a folder that already had this name is
  // never deleted by it.
  return DownloadCacheGuard(path);
}

Result<StagingDirectory> pin_directory(const std::filesystem::path& path) {
  StagingDirectory folder = TRY(platform::OpenedObject::open_no_follow(path));
  // Tested before the path rules, so that a replaced folder gets this message rather than one of
  // theirs.
  if (folder.kind() != platform::ObjectKind::directory)
    return fail("download cache changed during open");
  TRY(check_install_path(path));
  return folder;
}

Result<void> write_zone_mark(const std::filesystem::path& file) {
  return platform::create_file_stream(file, zone_mark_stream, zone_mark_bytes);
}

} // namespace tessaline::update
