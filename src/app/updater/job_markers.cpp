#include "app/updater/job_markers.hpp"

#include <algorithm>

#include "app/update/install_paths.hpp"
#include "app/update/process_checks.hpp"
#include "app/update/update_files.hpp"
#include "app/update/update_record_writers.hpp"
#include "app/update/update_state_files.hpp"
#include "app/version/product_version.hpp"
#include "platform/file_replace.hpp"

namespace tessaline::updater {
namespace {

update::PendingMarker marker_of(const update::UpdateJobContext& context) {
  return update::PendingMarker{1, context.job.id, context.job.token};
}

bool same_process(const update::ProcessIdentity& a, const update::ProcessIdentity& b) {
  return a.pid == b.pid && a.created == b.created && update::same_install_path(a.executable, b.executable);
}

} // namespace

Result<void> write_job_marker(const std::filesystem::path& path, const update::PendingMarker& marker) {
  return update::write_state_bytes(path, TRY(update::write_pending_marker(marker)));
}

Result<void> write_pending_marker(const update::UpdateJobContext& context) {
  return write_job_marker(context.job.install_root / pending_marker_name, marker_of(context));
}

Result<void> finish_update_job(const update::UpdateJobContext& context, update::JobPhase phase,
                               const update::JournalTiming& timing) {
  TRY(update::persist_update_journal(context.folder, context.job, phase, "Verified receiver startup acknowledged", true,
                                     timing));
  TRY_VOID(update::check_pending_marker(context));
  if (auto removed = platform::remove_file(context.job.install_root / pending_marker_name); !removed)
    return fail(removed.error().message);
  return {};
}

Result<platform::OpenedObject> open_checked_install_root(const std::filesystem::path& install_root) {
  auto root = TRY(platform::OpenedObject::open_no_follow(install_root));
  if (root.kind() != platform::ObjectKind::directory)
    return fail("installation root changed");
  return root;
}

Result<platform::OpenedObject> reopen_install_root(const std::filesystem::path& install_root) {
  return open_checked_install_root(TRY(update::check_install_path(install_root)));
}

Result<update::Ack> build_helper_ack(const update::UpdateJobContext& context, std::string_view role) {
  auto process = TRY(update::process_identity_by_pid(static_cast<std::uint32_t>(platform::current_process_id())));
  auto executable = TRY(update::open_update_file(process.executable));
  auto digest = TRY(update::hash_update_file(executable));
  return update::Ack{.schema = 1,
                     .job_id = context.job.id,
                     .token = context.job.token,
                     .role = std::string(role),
                     .version = std::string(version::product_version()),
                     .process = std::move(process),
                     .executable_sha256 = std::move(digest.sha256)};
}

bool receiver_still_running(const update::ProcessIdentity& receiver, std::span<const update::ProcessIdentity> running) {
  return std::ranges::any_of(running,
                             [&](const update::ProcessIdentity& process) { return same_process(process, receiver); });
}

Result<bool> abort_successor(const update::UpdateJobContext& context, const UpdaterTiming& timing) {
  const auto journal = TRY(update::read_journal(context.folder, context.job));
  if (!journal.candidate_process)
    return true;
  const auto running = TRY(update::identify_tessaline_process(context.job.install_root));
  const auto found = std::ranges::find_if(running, [&](const update::ProcessIdentity& process) {
    return same_process(process, *journal.candidate_process);
  });
  if (found == running.end())
    return true;
  const auto successor = TRY(update::check_update_process_identity(*found));
  TRY_VOID(write_job_marker(context.folder / abort_successor_name, marker_of(context)));
  const auto waited = TRY(wait_for_process_exit(successor, successor_abort_wait, timing.waiter));
  return waited.exited;
}

} // namespace tessaline::updater
