#pragma once

#include <filesystem>
#include <string_view>

#include "support/result.hpp"

namespace tessaline::update {

// 32 characters, each 0-9 or a-f; also the name of the job's folder.
bool is_job_id(std::string_view text);
// 64 characters, each 0-9 or a-f.
bool is_job_token(std::string_view text);

// True when the path exists and, looked at without following it, is a link that redirects it (a reparse point).
bool names_reparse_point(const std::filesystem::path& path);

// The local application data folder joined with "Tessaline" and "Updates": "LOCALAPPDATA is unavailable" when the
// machine names no such folder.
Result<std::filesystem::path> updates_root();
// The updates root joined with the job ID, once the ID is one: "invalid update job ID".
Result<std::filesystem::path> job_directory(std::string_view job_id);

} // namespace tessaline::update
