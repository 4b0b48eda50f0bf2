/*
 * Reads and changes a job's journal file, letting one writer at a time in through a lock file
 * beside it. A change takes the lock, reads the current journal, alters it in memory and replaces
 * the file whole, so no writer decides on a stale copy. Phase moves are one such change, with the
 * transition rules as the alteration.
 */
#include "app/update/journal_state.hpp"

#include <span>
#include <string>

#include "app/update/job_phases.hpp"
#include "app/update/update_jobs.hpp"
#include "app/update/update_record_writers.hpp"
#include "app/update/update_state_files.hpp"

namespace tessaline::update {
namespace {

// One attempt: the lock, nothing when another party holds it, or an error.
Result<JournalLock> try_journal_lock(const std::filesystem::path& path) {
  if (names_reparse_point(path))
    return fail("journal lock is a reparse point");
  auto attempt = TRY(platform::try_open_exclusive(path));
  if (!attempt.regular_file)
    return fail("journal lock changed during open");
  return std::move(attempt.lock);
}

} // namespace

Result<JournalLock> lock_journal_state(const std::filesystem::path& job_folder, const JournalTiming& timing) {
  const auto path = job_folder / ".journal.lock";
  // The steady clock is used, so setting the wall time neither shortens nor stretches the wait.
  const auto deadline = timing.clock.steady_now() + journal_lock_timeout;
  for (;;) {
    auto lock = TRY(try_journal_lock(path));
    if (lock)
      return lock;
    // Checked after an attempt, so the lock is tried at least once.
    if (timing.clock.steady_now() >= deadline)
      return fail("journal state lock timed out; consent was not changed");
    timing.sleep(journal_lock_retry);
  }
}

Result<Journal> read_journal(const std::filesystem::path& job_folder, const Job& job) {
  auto journal = TRY(read_journal_file(job_folder / "journal.json"));
  // The token must match as well as the id, so a journal from another run under the same id is
  // refused.
  if (journal.schema != 1 || journal.job_id != job.id || journal.token != job.token)
    return fail("journal identity mismatch");
  return journal;
}

Result<Journal> change_update_journal(const std::filesystem::path& job_folder, const Job& job, JobPhase phase,
                                      const JournalChange& change, const JournalTiming& timing) {
  const std::string_view name = job_phase_name(phase);
  pass_point(timing.pass, "before:" + std::string(name));
  auto lock = TRY(lock_journal_state(job_folder, timing));
  auto journal = TRY(read_journal(job_folder, job));
  // A refusal returns here, before anything is written, and the lock is released on the way out.
  TRY_VOID(change(journal));
  const auto bytes = TRY(write_journal(journal));
  // The size is checked before the write, so an oversized journal leaves the old file in place.
  if (bytes.size() > state_file_limit)
    return fail("update state exceeds limit");
  // The journal's own policy: a write a scanner briefly holds up is tried again, as at the job's creation.
  if (auto written = files::write_file_atomic(job_folder / "journal.json", std::as_bytes(std::span(bytes)),
                                              files::AtomicWritePolicy::journal_file(), timing.sleep);
      !written)
    return fail("Could not persist update journal ({}): {}", job_phase_debug_name(phase), written.error().message);
  // Whoever halts here must not hold the lock others wait for.
  lock.reset();
  pass_point(timing.pass, "after:" + std::string(name));
  return journal;
}

Result<Journal> persist_update_journal(const std::filesystem::path& job_folder, const Job& job, JobPhase phase,
                                       std::string_view message, bool mutated, const JournalTiming& timing) {
  const auto move = [&](Journal& journal) {
    // The time is read once the lock is held, so waiting counts against consent: 598 seconds old
    // at the call and 3 seconds of waiting make 601, which is refused.
    return check_phase_transition(job.created_at, journal, phase, message, mutated, unix_now_secs(timing.clock));
  };
  return change_update_journal(job_folder, job, phase, move, timing);
}

} // namespace tessaline::update
