#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace tessaline::platform {

// What kind of failure a file operation met, so that callers can tell a busy target from a lasting fault.
enum class FileFailureKind {
  other,
  not_found,
  already_exists,
  interrupted,
  // Access denied (Windows error 5).
  access_denied,
  // Another handle keeps the file from being replaced (Windows sharing or lock violation, errors 32 and 33).
  // Linux never reports it by itself; the move fault below stands in for it in tests.
  sharing_violation,
};

struct FileFailure {
  std::string message; // the system's text, e.g. "Permission denied (os error 13)"
  FileFailureKind kind = FileFailureKind::other;
};

template <typename T> using FileResult = std::expected<T, FileFailure>;

// A file opened for writing only. Closed on destruction when not closed before.
class WritableFile {
public:
  WritableFile(WritableFile&& other) noexcept;
  WritableFile& operator=(WritableFile&& other) noexcept;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;
  ~WritableFile();

  // One write call; a write interrupted by a signal is repeated. Returns how many bytes were taken.
  FileResult<std::size_t> write_some(std::span<const std::byte> bytes);
  // Pushes the file's buffers to the disk.
  FileResult<void> flush_to_disk();
  FileResult<void> close();

private:
  friend struct WritableFileAccess;
  explicit WritableFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

// Creates `path`, failing with `already_exists` when the name is taken. Owner-only access.
FileResult<WritableFile> create_new_file(const std::filesystem::path& path);
// The same for a program the owner may run (on Linux mode 0700 instead of 0600).
FileResult<WritableFile> create_new_program_file(const std::filesystem::path& path);

// Creates `folder` and every missing ancestor with owner-only access; an existing folder is no failure.
FileResult<void> create_folders(const std::filesystem::path& folder);

// Creates `folder` like create_folders, and takes every access of group and others away from it when it already
// existed with some: for a folder that holds secrets, also one left open by hand or by an older release.
FileResult<void> create_private_folder(const std::filesystem::path& folder);

// Moves `source` over `target` in one call, replacing it. With `write_through` the call returns only once
// the move is on the disk.
FileResult<void> move_replacing(const std::filesystem::path& source, const std::filesystem::path& target,
                                bool write_through);

// Removes a file; failures are the caller's to ignore or report.
FileResult<void> remove_file(const std::filesystem::path& path);

// Reads a whole file; `not_found` when it does not exist.
FileResult<std::string> read_whole_file(const std::filesystem::path& path);

// Test hook: when set, every move_replacing call asks it first, and a failure it returns is reported instead of
// moving. Lets tests play a target held open by another program, which Linux cannot produce.
using MoveFault =
    std::function<std::optional<FileFailure>(const std::filesystem::path& source, const std::filesystem::path& target)>;
void set_move_fault(MoveFault fault);

} // namespace tessaline::platform

namespace tessaline::platform {

// This process's id, which keeps temporary names of the three programs apart.
long long current_process_id();

} // namespace tessaline::platform
