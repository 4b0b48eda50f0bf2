/*
 * Checks job IDs and tokens by length and alphabet, and builds the path of a job's folder from a
 * checked ID. The character ranges are compared directly, so upper-case hex digits are refused and
 * the locale plays no part.
 */
#include "app/update/update_jobs.hpp"

#include <algorithm>

#include "platform/local_app_data.hpp"
#include "platform/path_inspection.hpp"

namespace tessaline::update {
namespace {

bool lower_hex(std::string_view text, std::size_t length) {
  return text.size() == length &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

bool is_job_id(std::string_view text) { return lower_hex(text, 32); }
bool is_job_token(std::string_view text) { return lower_hex(text, 64); }

bool names_reparse_point(const std::filesystem::path& path) {
  std::error_code ignored;
  // Only a definite not-found ends here; another status error goes on to inspect_path, and if that
  // fails too the answer is false.
  if (std::filesystem::symlink_status(path, ignored).type() == std::filesystem::file_type::not_found)
    return false;
  auto entry = platform::inspect_path(path);
  return entry && (entry->kind == platform::ObjectKind::link || entry->redirects);
}

Result<std::filesystem::path> updates_root() {
  auto folder = platform::local_app_data_folder();
  if (!folder)
    return fail("LOCALAPPDATA is unavailable");
  return *folder / "Tessaline" / "Updates";
}

Result<std::filesystem::path> job_directory(std::string_view job_id) {
  // Checking before the join keeps separators and dots out of the path.
  if (!is_job_id(job_id))
    return fail("invalid update job ID");
  return TRY(updates_root()) / std::string(job_id);
}

} // namespace tessaline::update
