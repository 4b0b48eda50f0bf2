/*
 * Writes status snapshots to a file, skipping writes that would change nothing until a refresh is
 * due. Each call first compares records, then the snapshots built from them, and only then touches
 * the disk. What was last written is remembered only after a successful write, so a failed one is
 * tried again on the next call.
 */
#include "app/shell/status_file.hpp"

#include <spdlog/spdlog.h>

#include "app/files/atomic_write.hpp"
#include "app/records/native_language.hpp"
#include "app/shell/foreground_app.hpp"
#include "platform/private_directory.hpp"
#include "platform/window_messages.hpp"

namespace tessaline::shell {
namespace {

constexpr std::chrono::seconds refresh_interval{4};

std::uint64_t unix_ms_of(const Clock& clock) {
  const std::int64_t millis = clock.unix_millis();
  // A negative time would wrap to a huge value in the cast, so it becomes 0.
  return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

} // namespace

records::UiLanguage receiver_ui_language() {
  return records::ui_language_is_chinese() ? records::UiLanguage::Chinese : records::UiLanguage::English;
}

StatusWriter::Announce StatusWriter::post_to_settings_window() {
  return [] {
    // A settings window that is not running, or a post that fails, leaves nothing to do: it reads the file anyway.
    (void)platform::post_window_message(settings_window_class, {status_changed_message, 0, 0});
  };
}

StatusWriter::StatusWriter(const Clock& clock, records::UiLanguage language, Announce announce,
                           std::optional<std::filesystem::path> path)
    : clock_(clock), language_(language), announce_(std::move(announce)), path_(std::move(path)) {}

Result<std::optional<std::filesystem::path>> StatusWriter::write_status_file(const records::StatusRecord& record) {
  return write(record, false);
}

Result<std::optional<std::filesystem::path>>
StatusWriter::write_status_file_again(const records::StatusRecord& record) {
  return write(record, true);
}

Result<std::optional<std::filesystem::path>> StatusWriter::write(const records::StatusRecord& record,
                                                                 bool same_as_last_call) {
  const auto now = clock_.steady_now();
  bool due = !last_write_;
  // Whole seconds are compared: after a write at 10.0 s, 13.9 s counts as 3 and is not due, while
  // 14.0 s counts as 4 and is.
  if (last_write_ && now > *last_write_)
    due = std::chrono::duration_cast<std::chrono::seconds>(now - *last_write_) >= refresh_interval;
  // The caller's word that the record is unchanged holds only if the previous call took that
  // record in.
  const bool known = same_as_last_call && took_last_call_;
  if (!due && !record.transport_notice && (known || last_record_ == record)) {
    took_last_call_ = true;
    return std::optional<std::filesystem::path>{};
  }
  // Taken in only once the record's snapshot was written or found to need no write.
  took_last_call_ = false;
  auto snapshot = records::build_status_snapshot(record, unix_ms_of(clock_), language_);
  const bool changed = !last_ || records::snapshot_differs(*last_, snapshot);
  if (!changed && !due) {
    // The record differs but its snapshot does not. Remembering it lets the cheaper check above
    // catch it next time, while `last_write_` stays put so the refresh is not delayed.
    last_record_ = record;
    took_last_call_ = true;
    return std::optional<std::filesystem::path>{};
  }
  // Without a path `last_write_` is never set, so every call is due and ends here.
  if (!path_)
    return fail("could not resolve home directory");
  // The file carries the pairing code: the folder is the user's alone.
  if (auto tightened = platform::restrict_directory_to_owner(path_->parent_path()); !tightened)
    return std::unexpected(tightened.error());
  // A refresh of an unchanged snapshot writes the last text with its new time stamp.
  records::StatusText text;
  if (!changed && last_text_) {
    text = *last_text_;
    records::restamp_status_text(text, snapshot.updated_at_unix_ms);
  } else {
    text = records::serialize_status_text(snapshot);
  }
  auto written = files::write_file_atomic(*path_, text.text, files::AtomicWritePolicy::status_snapshot());
  if (!written)
    return std::unexpected(written.error());
  // Nothing reached the file, so the remembered state stays and the next call tries again.
  if (!written->written)
    return std::optional<std::filesystem::path>{};
  // The announcement follows the write, so the new file is in place by then. It goes out for the
  // first write and when `connected` flips, and must be decided before `last_` is overwritten.
  if (!last_ || last_->connected != snapshot.connected)
    announce_();
  last_text_ = std::move(text);
  last_ = std::move(snapshot);
  last_record_ = record;
  last_write_ = now;
  took_last_call_ = true;
  return std::optional<std::filesystem::path>{*path_};
}

void StatusWriter::remove_status_file() {
  if (!path_)
    return;
  std::error_code error;
  // A file that does not exist is no error here, so it causes no warning.
  std::filesystem::remove(*path_, error);
  if (error)
    spdlog::warn("[status] failed to remove settings snapshot: {}", error.message());
}

} // namespace tessaline::shell
