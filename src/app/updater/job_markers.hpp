#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "app/update/update_job_context.hpp"
#include "app/update/update_records.hpp"
#include "app/updater/process_waits.hpp"
#include "platform/opened_object.hpp"
#include "support/result.hpp"

namespace tessaline::updater {

inline constexpr std::string_view pending_marker_name = ".tessaline-update.pending.json";
inline constexpr std::string_view abort_successor_name = "abort-successor.json";
inline constexpr std::chrono::seconds successor_abort_wait{10};

// Replaces `path` whole with the marker's one line of JSON; "update state exceeds limit" past 131072 bytes, and
// nothing is written.
Result<void> write_job_marker(const std::filesystem::path& path, const update::PendingMarker& marker);
// The job's pending marker in its installation root.
Result<void> write_pending_marker(const update::UpdateJobContext& context);

// Closes the job in `phase` ("complete" or "rolled_back"): the journal moves first, then the job's own pending
// marker is deleted. A marker of another job stays, and the error says so.
Result<void> finish_update_job(const update::UpdateJobContext& context, update::JobPhase phase,
                               const update::JournalTiming& timing);

// The installation root opened and held for the job, after the installation-path rules: "installation root changed"
// when what the open found is not a plain folder.
Result<platform::OpenedObject> reopen_install_root(const std::filesystem::path& install_root);
// The open alone, for a path already checked.
Result<platform::OpenedObject> open_checked_install_root(const std::filesystem::path& install_root);

// The running updater's acknowledgement of the job: its identity, its executable's digest and its version.
Result<update::Ack> build_helper_ack(const update::UpdateJobContext& context, std::string_view role);

// Whether the listed processes hold the one the identity names: same ID, same start and the same executable.
bool receiver_still_running(const update::ProcessIdentity& receiver, std::span<const update::ProcessIdentity> running);

// Asks the receiver the journal names as started by this job to give up ("abort-successor.json") and waits 10 s for
// it to end. True when no such receiver runs any more, false when it still does.
Result<bool> abort_successor(const update::UpdateJobContext& context, const UpdaterTiming& timing);

} // namespace tessaline::updater
