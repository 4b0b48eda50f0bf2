#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/update/update_records.hpp"
#include "support/result.hpp"

namespace tessaline::update {

// The most bytes a job, journal, acknowledgement or pending marker file holds, on reading and on writing.
inline constexpr std::size_t state_file_limit = 131072;

// The bytes of one state file, opened with nothing kept from other readers or writers: "update state exceeds limit"
// when the open file is longer than the limit, "update state grew beyond limit" when more arrives while reading.
Result<std::string> read_state_bytes(const std::filesystem::path& path);

Result<Job> read_job_file(const std::filesystem::path& path);
Result<Journal> read_journal_file(const std::filesystem::path& path);
Result<Ack> read_ack_file(const std::filesystem::path& path);
Result<PendingMarker> read_pending_marker_file(const std::filesystem::path& path);

// Replaces the file whole with the record's bytes ("update state exceeds limit" past the limit, and nothing is
// written), so a reader sees the old or the new record and never part of one.
Result<void> write_state_bytes(const std::filesystem::path& path, std::string_view bytes);

} // namespace tessaline::update
