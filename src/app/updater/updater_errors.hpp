#pragma once

#include <string_view>

#include "app/update/update_records.hpp"
#include "support/result.hpp"

namespace tessaline::updater {

// The outer text of an error about a started process whose outcome is not known.
inline constexpr std::string_view process_outcome_uncertain_text =
    "process outcome is uncertain; automatic rollback is unsafe";

// Marks `cause` as the failure of a process that may still be running or may have changed files: such an error must
// not lead to an automatic rollback. Reads "process outcome is uncertain; automatic rollback is unsafe: cause".
Error process_outcome_uncertain(const Error& cause);
// Whether the error carries that mark.
bool has_process_outcome_uncertain(const Error& error);

// A failed journal write of the updater: "Could not persist update journal (Phase): cause".
Error journal_persist_error(const Error& cause, update::JobPhase phase);

} // namespace tessaline::updater
