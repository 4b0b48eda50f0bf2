#include "app/logging/log_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "platform/file_replace.hpp"

namespace tessaline::logging {
namespace {

bool is_continuation_byte(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value >= 0x80 && value <= 0xBF;
}

std::string describe_errno() { return std::strerror(errno); }

// Opens for reading and writing, creating the file when it is missing, without truncating it. The log tells
// what the receiver did with whose iPad, so a new one is the user's alone, like everything in the data folder.
Result<std::unique_ptr<std::fstream>> open_read_write(const std::filesystem::path& path) {
  if (auto created = platform::create_new_file(path);
      !created && created.error().kind != platform::FileFailureKind::already_exists)
    return fail("cannot open {}: {}", path.string(), created.error().message);
  errno = 0;
  auto file = std::make_unique<std::fstream>(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!file->is_open())
    return fail("cannot open {}: {}", path.string(), describe_errno());
  return file;
}

// Keeps the newest `limit` bytes, starting on a character boundary.
Result<void> trim_to_tail(std::fstream& file, const std::filesystem::path& path, std::uint64_t limit) {
  file.seekg(0, std::ios::end);
  const auto size = static_cast<std::uint64_t>(file.tellg());
  if (!file)
    return fail("cannot read {}: {}", path.string(), describe_errno());
  if (size <= limit)
    return {};
  std::string tail(limit, '\0');
  file.seekg(static_cast<std::streamoff>(size - limit));
  file.read(tail.data(), static_cast<std::streamsize>(limit));
  if (!file)
    return fail("cannot read {}: {}", path.string(), describe_errno());
  std::size_t skip = 0;
  while (skip < tail.size() && is_continuation_byte(tail[skip]))
    ++skip;
  file.seekp(0);
  file.write(tail.data() + skip, static_cast<std::streamsize>(tail.size() - skip));
  file.flush();
  if (!file)
    return fail("cannot write {}: {}", path.string(), describe_errno());
  std::error_code error;
  std::filesystem::resize_file(path, tail.size() - skip, error);
  if (error)
    return fail("cannot shorten {}: {}", path.string(), error.message());
  return {};
}

std::mutex& stderr_mutex() {
  static std::mutex mutex;
  return mutex;
}

} // namespace

std::optional<std::filesystem::path> log_file_path(const std::optional<std::filesystem::path>& data_directory) {
  if (!data_directory)
    return std::nullopt;
  return *data_directory / "tessaline.log";
}

std::filesystem::path log_lock_path(const std::filesystem::path& log_path) {
  return std::filesystem::path(log_path).replace_extension("log.lock");
}

std::filesystem::path log_backup_path(const std::filesystem::path& log_path) {
  return std::filesystem::path(log_path).replace_extension("log.old");
}

void report_logging_problem(std::string_view message, std::string_view error) {
  const std::string line = fmt::format("[Tessaline logging] {}: {}\n", message, error);
  const std::lock_guard lock(stderr_mutex());
  // Nowhere left to report a failure of the standard error stream itself.
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
}

LogFile::LogFile(std::filesystem::path log_path, std::unique_ptr<platform::FileLock> lock, const Clock& clock,
                 ProblemReporter reporter)
    : log_path_(std::move(log_path)), backup_path_(log_backup_path(log_path_)), lock_(std::move(lock)), clock_(clock),
      reporter_(std::move(reporter)) {}

LogFile::~LogFile() { close(); }

void LogFile::close() { file_.reset(); }

Result<std::unique_ptr<LogFile>> open_log_file(const std::filesystem::path& log_path, const Clock& clock,
                                               ProblemReporter reporter) {
  if (const auto parent = log_path.parent_path(); !parent.empty()) {
    if (auto created = platform::create_folders(parent); !created)
      return fail("cannot create {}: {}", parent.string(), created.error().message);
  }
  auto lock = platform::try_lock_file(log_lock_path(log_path));
  if (!lock)
    return std::unexpected(lock.error());
  std::unique_ptr<LogFile> sink(new LogFile(log_path, std::move(*lock), clock, std::move(reporter)));
  if (auto opened = sink->reopen(); !opened)
    return std::unexpected(opened.error());
  return sink;
}

Result<void> LogFile::reopen() {
  auto file = open_read_write(log_path_);
  if (!file)
    return std::unexpected(file.error());
  if (auto trimmed = trim_to_tail(**file, log_path_, size_limit_); !trimmed)
    return trimmed;

  std::error_code error;
  const auto backup = std::filesystem::symlink_status(backup_path_, error);
  if (error && backup.type() != std::filesystem::file_type::not_found) {
    return fail("cannot inspect {}: {}", backup_path_.string(), error.message());
  }
  if (backup.type() == std::filesystem::file_type::directory || backup.type() == std::filesystem::file_type::symlink) {
    return fail("log backup is not a regular file");
  }
  if (backup.type() == std::filesystem::file_type::regular) {
    const auto size = std::filesystem::file_size(backup_path_, error);
    if (error)
      return fail("cannot inspect {}: {}", backup_path_.string(), error.message());
    if (size > size_limit_) {
      auto old = open_read_write(backup_path_);
      if (!old)
        return std::unexpected(old.error());
      if (auto trimmed = trim_to_tail(**old, backup_path_, size_limit_); !trimmed)
        return trimmed;
    }
  }

  (*file)->seekp(0, std::ios::end);
  const auto end = (*file)->tellp();
  if (!**file || end < 0)
    return fail("cannot seek {}: {}", log_path_.string(), describe_errno());
  bytes_written_ = static_cast<std::uint64_t>(end);
  file_ = std::move(*file);
  return {};
}

Result<void> LogFile::write_bytes(std::string_view bytes) {
  file_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file_->flush();
  if (!*file_)
    return fail("cannot write {}: {}", log_path_.string(), describe_errno());
  return {};
}

Result<void> LogFile::write_log_record(std::string_view record) {
  std::string_view marker;
  if (record.size() > size_limit_) {
    std::size_t cut = static_cast<std::size_t>(size_limit_ - log_truncation_marker.size());
    while (cut > 0 && is_continuation_byte(record[cut]))
      --cut;
    record = record.substr(0, cut);
    marker = log_truncation_marker;
  }
  const std::uint64_t total = record.size() + marker.size();
  const std::uint64_t room = size_limit_ > bytes_written_ ? size_limit_ - bytes_written_ : 0;
  if (total > room) {
    close();
    std::error_code error;
    std::filesystem::rename(log_path_, backup_path_, error);
    if (error)
      return fail("cannot move {} to {}: {}", log_path_.string(), backup_path_.string(), error.message());
    if (auto reopened = reopen(); !reopened)
      return reopened;
  }
  if (!file_)
    return fail("log file is not open");
  if (auto written = write_bytes(record); !written)
    return written;
  if (!marker.empty()) {
    if (auto written = write_bytes(marker); !written)
      return written;
  }
  bytes_written_ += total;
  return {};
}

std::size_t LogFile::write(std::span<const char> buffer) {
  if (buffer.empty())
    return 0;
  const auto now = clock_.steady_now();
  if (paused_until_ && now < *paused_until_) {
    if (dropped_writes_ < std::numeric_limits<std::uint64_t>::max())
      ++dropped_writes_;
    return buffer.size();
  }
  const bool had_pause = paused_until_.has_value();
  Result<void> outcome;
  if (!file_)
    outcome = reopen();
  if (outcome && had_pause) {
    outcome = write_log_record(fmt::format("[logging] retry after {} dropped/partial writes\n", dropped_writes_));
  }
  if (outcome)
    outcome = write_log_record(std::string_view(buffer.data(), buffer.size()));
  if (outcome) {
    paused_until_.reset();
    dropped_writes_ = 0;
    return buffer.size();
  }
  close();
  if (!had_pause)
    reporter_("file output paused; retry on new output after 5s", outcome.error().message);
  paused_until_ = now + log_pause;
  if (dropped_writes_ < std::numeric_limits<std::uint64_t>::max())
    ++dropped_writes_;
  return buffer.size();
}

std::size_t LogFile::write_vectored(std::span<const std::span<const char>> slices) {
  for (const auto& slice : slices) {
    if (!slice.empty())
      return write(slice);
  }
  return 0;
}

} // namespace tessaline::logging
