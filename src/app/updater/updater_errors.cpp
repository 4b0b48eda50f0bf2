#include "app/updater/updater_errors.hpp"

#include <fmt/format.h>

namespace tessaline::updater {

Error process_outcome_uncertain(const Error& cause) {
  return Error{fmt::format("{}: {}", process_outcome_uncertain_text, cause.message)};
}

bool has_process_outcome_uncertain(const Error& error) {
  return error.message.starts_with(process_outcome_uncertain_text);
}

Error journal_persist_error(const Error& cause, update::JobPhase phase) {
  return Error{
      fmt::format("Could not persist update journal ({}): {}", update::job_phase_debug_name(phase), cause.message)};
}

} // namespace tessaline::updater
