#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "app/files/atomic_write.hpp"
#include "app/update/pass_points.hpp"
#include "app/update/update_records.hpp"
#include "platform/file_lock.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tessaline::update {

inline constexpr std::chrono::seconds journal_lock_timeout{5};
inline constexpr std::chrono::milliseconds journal_lock_retry{10};

// The held journal lock of one job folder; released when destroyed. The lock file itself stays.
using JournalLock = std::unique_ptr<platform::FileLock>;

// Time for the lock's wait: the clock tells the deadline, the sleeper waits between attempts. `pass` hears the points
// around each change.
struct JournalTiming {
  const Clock& clock;
  const files::Sleeper& sleep;
  const PassPointHook* pass = nullptr;
};

// Takes ".journal.lock" in the job folder, trying again every 10 ms while another party holds it; after 5 s:
// "journal state lock timed out; consent was not changed". A link there: "journal lock is a reparse point"; a
// folder or link found by the open itself: "journal lock changed during open".
Result<JournalLock> lock_journal_state(const std::filesystem::path& job_folder, const JournalTiming& timing);

// "journal.json" of the job, checked to be the job's own: "journal identity mismatch". Takes no lock: writers
// replace the file whole.
Result<Journal> read_journal(const std::filesystem::path& job_folder, const Job& job);

// What one journal change does to the journal read under the lock: refuses (the file is then not written) or alters
// it in place.
using JournalChange = std::function<Result<void>(Journal&)>;

// The one read-check-write of a job's journal: takes the lock, reads the journal, applies `change` and writes the
// result whole, then gives it. The points "before:<phase>" (before the lock is taken) and "after:<phase>" (once the
// file is written and the lock released) are passed. A failed write: "Could not persist update journal (Phase): cause",
// `phase` being the phase the change is made for; the file then stays as it was.
Result<Journal> change_update_journal(const std::filesystem::path& job_folder, const Job& job, JobPhase phase,
                                      const JournalChange& change, const JournalTiming& timing);

// Moves the job's journal to `phase` under the lock, the consent time being the job's `created_at`, and gives the
// new journal. A failed write: "Could not persist update journal (Phase): cause"; the file then stays as it was.
Result<Journal> persist_update_journal(const std::filesystem::path& job_folder, const Job& job, JobPhase phase,
                                       std::string_view message, bool mutated, const JournalTiming& timing);

} // namespace tessaline::update
