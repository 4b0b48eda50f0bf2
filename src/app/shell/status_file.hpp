#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/records/status_snapshot.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tessaline::shell {

// The settings window's status notice: its poll thread reads status.json at once.
inline constexpr std::uint64_t status_changed_message = 0x8004;

using records::status_file_path;

// The process-wide language of the receiver's own texts, chosen once from the user's UI language.
records::UiLanguage receiver_ui_language();

// Writes status.json for the settings window, which reads it every 200 ms: only when something it shows changed, or
// 4 s after the last write to refresh its time stamp. Used from the coordinator's task alone.
class StatusWriter {
public:
  // Tells the settings window that a write changed `connected` (or was the first of the run).
  using Announce = std::function<void()>;

  // Posts the status notice to the settings window, when one runs.
  static Announce post_to_settings_window();

  StatusWriter(const Clock& clock, records::UiLanguage language, Announce announce = post_to_settings_window(),
               std::optional<std::filesystem::path> path = status_file_path());

  // The path when written, none when skipped (nothing new and not due, or the settings window holds the file).
  Result<std::optional<std::filesystem::path>> write_status_file(const records::StatusRecord& record);
  // The same, for a record the caller knows to be the one of its last call: when that call took it in, only the
  // time stamp's refresh can be due, and the record is not compared again.
  Result<std::optional<std::filesystem::path>> write_status_file_again(const records::StatusRecord& record);
  // Deletes the file; a missing file is fine, another failure is logged.
  void remove_status_file();

private:
  Result<std::optional<std::filesystem::path>> write(const records::StatusRecord& record, bool same_as_last_call);

  const Clock& clock_;
  records::UiLanguage language_;
  Announce announce_;
  std::optional<std::filesystem::path> path_;
  std::optional<records::SettingsStatusSnapshot> last_;
  std::optional<records::StatusText> last_text_; // the text last written, for `last_`
  // A record whose snapshot is `last_` but for its time stamp: the same record again, without a transport notice
  // (whose showing depends on the time), needs no snapshot built to know that nothing changed.
  std::optional<records::StatusRecord> last_record_;
  bool took_last_call_ = false; // the last call's record is `last_record_` (a failed or held-off write is not)
  std::optional<std::chrono::steady_clock::time_point> last_write_;
};

} // namespace tessaline::shell
