#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "app/update/staging_directory.hpp"
#include "platform/file_replace.hpp"
#include "support/result.hpp"

namespace tessaline::update {

// Every file a staging leaves in its download cache, in the order they are deleted.
inline constexpr std::string_view staged_file_names[] = {
    "setup.exe",        "portable.zip",           "rollback-setup.exe", "setup.partial",
    "portable.partial", "rollback-setup.partial", "updates-v1.json",    "updates-v1.sig",
    "current-v1.json",  "current-v1.sig"};

// The Internet-zone mark every downloaded or copied update file carries.
inline constexpr std::string_view zone_mark_stream = "Zone.Identifier";
inline constexpr std::string_view zone_mark_bytes = "[ZoneTransfer]\r\nZoneId=3\r\n";

// An existing folder of this account's, checked with the installation-path rules and left private (owner-only, no
// other entries): "cannot protect another account's directory" for another owner, nothing changed then.
Result<void> protect_private_directory(const std::filesystem::path& folder);

// The step that creates one private folder, whose parent exists; a name found taken is `already_exists`.
using PrivateFolderStep = std::function<platform::FileResult<void>(const std::filesystem::path&)>;

// The folder and its missing ancestors, made top-most first, each private from the start and held open until the
// whole chain is made. Folders that exist already (the whole path, or one that appears just before it is made) are
// protected instead. "private directory path must be absolute", "missing directory ancestor", "missing private
// directory name"; the installation-path rules for the existing ancestor.
Result<void> create_private_directory_chain(const std::filesystem::path& path);
Result<void> create_private_directory_chain(const std::filesystem::path& path, const PrivateFolderStep& create_step);

// A new private folder in an existing parent; a name already taken fails with the system's error, so a folder is
// never reused. "private directory path must be absolute", "missing cache parent", "missing cache name".
Result<void> create_private_cache_directory(const std::filesystem::path& path);

// A download cache folder that is deleted, with the files a staging leaves in it, when the guard ends armed. Files
// of other names keep the folder.
class DownloadCacheGuard {
public:
  explicit DownloadCacheGuard(std::filesystem::path folder) : folder_(std::move(folder)) {}
  DownloadCacheGuard(DownloadCacheGuard&& other) noexcept;
  DownloadCacheGuard& operator=(DownloadCacheGuard&& other) noexcept;
  ~DownloadCacheGuard();

  const std::filesystem::path& folder() const { return folder_; }
  bool armed() const { return armed_; }
  void disarm() { armed_ = false; }

private:
  std::filesystem::path folder_;
  bool armed_ = true;
};

// Deletes the staged files and then the folder when the guard is armed; every failure is ignored.
void remove_staged_files(const DownloadCacheGuard& guard);

// create_private_cache_directory, its failure as "cannot create private download cache: cause".
Result<DownloadCacheGuard> create_private_download_cache(const std::filesystem::path& path);

// The folder held open, as itself: anything but a plain folder at the path (a link, a file) gives "download cache
// changed during open"; then the installation-path rules. On Linux an open folder does not keep it from being renamed
// or deleted; its private mode keeps other accounts from doing either.
Result<StagingDirectory> pin_directory(const std::filesystem::path& path);

// Marks a file as coming from the Internet; a file that carries a mark already fails with the system's error.
Result<void> write_zone_mark(const std::filesystem::path& file);

} // namespace tessaline::update
