#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_lock.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tessaline::logging {

inline constexpr std::uint64_t log_size_limit = 0x200000; // 2 MiB
inline constexpr std::string_view log_truncation_marker = "\n[log write truncated]\n";
inline constexpr std::chrono::seconds log_pause = std::chrono::seconds(5);

// `tessaline.log` in the data directory; nothing without a data directory.
std::optional<std::filesystem::path> log_file_path(const std::optional<std::filesystem::path>& data_directory);
std::filesystem::path log_lock_path(const std::filesystem::path& log_path);   // tessaline.log.lock
std::filesystem::path log_backup_path(const std::filesystem::path& log_path); // tessaline.log.old

// Writes "[Tessaline logging] <message>: <error>\n" to the standard error stream, one report at a time.
void report_logging_problem(std::string_view message, std::string_view error);

using ProblemReporter = std::function<void(std::string_view message, std::string_view error)>;

// The byte sink behind the logger: keeps `tessaline.log` under 2 MiB with one backup, cuts records that can never
// fit, and never lets a failing disk reach the logger. After a failure it drops output for 5 seconds, then says in
// the file how many writes were lost. The lock file keeps a second process out for the sink's whole life.
class LogFile {
public:
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  // Accepts the whole buffer, always; failures only pause file output.
  std::size_t write(std::span<const char> buffer);
  std::size_t write_text(std::string_view text) { return write(std::span<const char>(text.data(), text.size())); }
  // Writes the first non-empty slice, as a sink without native vectored writing does.
  std::size_t write_vectored(std::span<const std::span<const char>> slices);
  bool is_write_vectored() const { return false; }
  void flush() {} // every write already went to the file

  std::uint64_t bytes_written() const { return bytes_written_; }
  std::uint64_t dropped_writes() const { return dropped_writes_; }
  bool paused() const { return paused_until_.has_value(); }

private:
  friend Result<std::unique_ptr<LogFile>> open_log_file(const std::filesystem::path&, const Clock&, ProblemReporter);
  LogFile(std::filesystem::path log_path, std::unique_ptr<platform::FileLock> lock, const Clock& clock,
          ProblemReporter reporter);

  Result<void> reopen();
  Result<void> write_log_record(std::string_view record);
  Result<void> write_bytes(std::string_view bytes);
  void close();

  std::filesystem::path log_path_;
  std::filesystem::path backup_path_;
  std::unique_ptr<platform::FileLock> lock_;
  const Clock& clock_;
  ProblemReporter reporter_;
  std::unique_ptr<std::fstream> file_;
  std::uint64_t size_limit_ = log_size_limit;
  std::uint64_t bytes_written_ = 0;
  std::optional<std::chrono::steady_clock::time_point> paused_until_;
  std::uint64_t dropped_writes_ = 0;
};

// Creates the folder, takes `tessaline.log.lock`, opens (and trims) the log. The reporter hears of write
// failures later on; by default that is the standard error stream.
Result<std::unique_ptr<LogFile>> open_log_file(const std::filesystem::path& log_path,
                                               const Clock& clock = system_clock(),
                                               ProblemReporter reporter = report_logging_problem);

} // namespace tessaline::logging
