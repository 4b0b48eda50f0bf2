#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tessaline::files {

// Which failures of a replacement count as "the target is busy right now".
enum class BusyErrors {
  none,
  // Access denied, sharing or lock violation of the move.
  os_busy,
  // The same, or any failure of the permission-denied kind.
  os_busy_or_denied,
};

enum class BusyOutcome {
  error,       // a busy failure is returned like any other
  not_written, // the call succeeds and says that nothing was written
};

struct AtomicWritePolicy {
  bool flush = false;
  bool write_through = false;
  // Slept between move attempts after a busy failure; the move runs at most one time more than this is long.
  std::vector<std::chrono::milliseconds> retry_delays;
  BusyErrors busy_errors = BusyErrors::none;
  // True when busy failures of every step count (creating the folder and the temporary too), not only the move.
  bool busy_from_any_step = false;
  BusyOutcome busy_outcome = BusyOutcome::error;

  // config.toml, pencil-shortcuts.json.
  static AtomicWritePolicy settings_file();
  // The update job's journal.json.
  static AtomicWritePolicy journal_file();
  // status.json: a busy target is skipped and written again at the next turn.
  static AtomicWritePolicy status_snapshot();
  // Trust store files and their .bak copies, acknowledgement and marker files, update staging files.
  static AtomicWritePolicy durable_file();
  // The settings program's control requests.
  static AtomicWritePolicy control_request_file();
};

struct AtomicWriteOutcome {
  // False only under a not_written policy when the target or its folder was busy; the target is then unchanged.
  bool written = true;
};

using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Replaces `target` with exactly `bytes`: a uniquely named temporary file beside it is written, optionally
// flushed, closed and moved over it in one call, so a reader sees the old or the new content, never a mix.
// Missing folders are created (owner-only). Retry delays are slept with `sleep` (the real sleep by default).
Result<AtomicWriteOutcome> write_file_atomic(const std::filesystem::path& target, std::span<const std::byte> bytes,
                                             const AtomicWritePolicy& policy);
Result<AtomicWriteOutcome> write_file_atomic(const std::filesystem::path& target, std::span<const std::byte> bytes,
                                             const AtomicWritePolicy& policy, const Sleeper& sleep);
Result<AtomicWriteOutcome> write_file_atomic(const std::filesystem::path& target, std::string_view text,
                                             const AtomicWritePolicy& policy);

// The temporary name tried for `file_name` by process `pid` with counter value `counter`:
// ".config.toml.4242.0.tmp".
std::string temporary_file_name(std::string_view file_name, long long pid, std::uint64_t counter);

// The next value of the process-wide attempt counter, without advancing it (for tests).
std::uint64_t peek_attempt_counter();

} // namespace tessaline::files
