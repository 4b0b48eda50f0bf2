#include "app/files/atomic_write.hpp"

#include <atomic>

#include <fmt/format.h>

#include "platform/file_replace.hpp"
#include "support/stop_signal.hpp"

namespace tessaline::files {

using namespace std::chrono_literals;
using platform::FileFailure;
using platform::FileFailureKind;

AtomicWritePolicy AtomicWritePolicy::settings_file() {
  return {.flush = true, .write_through = true, .retry_delays = {5ms}, .busy_errors = BusyErrors::os_busy};
}

AtomicWritePolicy AtomicWritePolicy::journal_file() {
  return {.flush = true,
          .write_through = true,
          .retry_delays = {5ms, 15ms, 45ms, 100ms, 200ms, 300ms},
          .busy_errors = BusyErrors::os_busy};
}

AtomicWritePolicy AtomicWritePolicy::status_snapshot() {
  return {.flush = false,
          .write_through = false,
          .retry_delays = {},
          .busy_errors = BusyErrors::os_busy_or_denied,
          .busy_from_any_step = true,
          .busy_outcome = BusyOutcome::not_written};
}

AtomicWritePolicy AtomicWritePolicy::durable_file() {
  return {.flush = true, .write_through = true, .retry_delays = {}, .busy_errors = BusyErrors::none};
}

AtomicWritePolicy AtomicWritePolicy::control_request_file() {
  return {.flush = false,
          .write_through = false,
          .retry_delays = {5ms, 15ms, 45ms},
          .busy_errors = BusyErrors::os_busy_or_denied};
}

namespace {

constexpr int temporary_name_attempts = 16;

std::atomic<std::uint64_t> attempt_counter{0};

bool is_busy(const FileFailure& failure, BusyErrors busy_errors) {
  switch (busy_errors) {
  case BusyErrors::none:
    return false;
  case BusyErrors::os_busy:
  case BusyErrors::os_busy_or_denied:
    // Linux folds Windows' access-denied code and the permission-denied kind into one: EACCES/EPERM.
    return failure.kind == FileFailureKind::access_denied || failure.kind == FileFailureKind::sharing_violation;
  }
  return false;
}

struct Destination {
  std::filesystem::path folder; // empty: the current folder
  std::filesystem::path file_name;
};

// A path whose last part is ".." names no file, and "/" or "" has no folder to write in. Both are told apart
// before anything is created on disk.
Result<Destination> split_destination(const std::filesystem::path& target) {
  if (target.empty())
    return fail("atomic-write destination has no parent");
  std::vector<std::filesystem::path> parts;
  for (const auto& part : target) {
    if (part.empty() || part == ".")
      continue;
    parts.push_back(part);
  }
  if (parts.size() == 1 && parts[0] == target.root_path())
    return fail("atomic-write destination has no parent");
  if (parts.empty() || parts.back() == "..")
    return fail("atomic-write destination has no file name");
  Destination destination;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i)
    destination.folder /= parts[i];
  destination.file_name = parts.back();
  return destination;
}

std::filesystem::path beside(const Destination& destination, const std::filesystem::path& name) {
  return destination.folder.empty() ? name : destination.folder / name;
}

} // namespace

std::string temporary_file_name(std::string_view file_name, long long pid, std::uint64_t counter) {
  return fmt::format(".{}.{}.{}.tmp", file_name, pid, counter);
}

std::uint64_t peek_attempt_counter() { return attempt_counter.load(); }

Result<AtomicWriteOutcome> write_file_atomic(const std::filesystem::path& target, std::span<const std::byte> bytes,
                                             const AtomicWritePolicy& policy, const Sleeper& sleep) {
  auto split = split_destination(target);
  if (!split)
    return std::unexpected(split.error());
  const Destination& destination = *split;
  auto final_path = beside(destination, destination.file_name);

  // Under a not_written policy a busy step means "try again next turn", not a failure.
  auto busy_at_any_step = [&](const FileFailure& failure) {
    return policy.busy_from_any_step && policy.busy_outcome == BusyOutcome::not_written &&
           is_busy(failure, policy.busy_errors);
  };

  if (auto created = platform::create_folders(destination.folder); !created) {
    if (busy_at_any_step(created.error()))
      return AtomicWriteOutcome{.written = false};
    return fail(created.error().message);
  }

  std::optional<platform::WritableFile> file;
  std::filesystem::path temporary;
  const auto file_name = destination.file_name.string();
  for (int attempt = 0; attempt < temporary_name_attempts && !file; ++attempt) {
    auto counter = attempt_counter.fetch_add(1);
    temporary = beside(destination, temporary_file_name(file_name, platform::current_process_id(), counter));
    auto created = platform::create_new_file(temporary);
    if (created) {
      file.emplace(std::move(*created));
    } else if (created.error().kind != FileFailureKind::already_exists) {
      if (busy_at_any_step(created.error()))
        return AtomicWriteOutcome{.written = false};
      return fail(created.error().message);
    }
  }
  if (!file)
    return fail("could not allocate a temporary file beside {}", final_path.string());

  // From here on the temporary exists: every failure removes it again.
  auto give_up = [&](const FileFailure& failure, bool busy_counts) -> Result<AtomicWriteOutcome> {
    file.reset();
    (void)platform::remove_file(temporary);
    if (busy_counts && policy.busy_outcome == BusyOutcome::not_written && is_busy(failure, policy.busy_errors))
      return AtomicWriteOutcome{.written = false};
    return fail(failure.message);
  };

  std::span<const std::byte> rest = bytes;
  while (!rest.empty()) {
    auto written = file->write_some(rest);
    if (!written)
      return give_up(written.error(), policy.busy_from_any_step);
    if (*written == 0)
      return give_up(FileFailure{"failed to write whole buffer", FileFailureKind::other}, false);
    rest = rest.subspan(*written);
  }
  if (policy.flush) {
    if (auto flushed = file->flush_to_disk(); !flushed)
      return give_up(flushed.error(), policy.busy_from_any_step);
  }
  if (auto closed = file->close(); !closed)
    return give_up(closed.error(), policy.busy_from_any_step);

  std::size_t retries_used = 0;
  for (;;) {
    auto moved = platform::move_replacing(temporary, final_path, policy.write_through);
    if (moved)
      return AtomicWriteOutcome{.written = true};
    bool busy = is_busy(moved.error(), policy.busy_errors);
    if (busy && retries_used < policy.retry_delays.size()) {
      sleep(policy.retry_delays[retries_used++]);
      continue;
    }
    return give_up(moved.error(), true);
  }
}

Result<AtomicWriteOutcome> write_file_atomic(const std::filesystem::path& target, std::span<const std::byte> bytes,
                                             const AtomicWritePolicy& policy) {
  return write_file_atomic(target, bytes, policy, wait_on_system_clock);
}

Result<AtomicWriteOutcome> write_file_atomic(const std::filesystem::path& target, std::string_view text,
                                             const AtomicWritePolicy& policy) {
  return write_file_atomic(target, std::as_bytes(std::span(text.data(), text.size())), policy);
}

} // namespace tessaline::files
