#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "support/result.hpp"

namespace tessaline::platform {

struct FileMetadata {
  // Last write as a Windows file time: 100-nanosecond units since 1601-01-01 UTC.
  std::uint64_t last_write_time = 0;
};

// Nothing when the system gives no metadata (most often: the file does not exist).
std::optional<FileMetadata> file_metadata(const std::filesystem::path& path);

// Opens the file for reading and closes it again, to see whether another program holds it locked.
Result<void> check_file_opens(const std::filesystem::path& path);

} // namespace tessaline::platform
