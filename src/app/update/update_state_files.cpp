/*
 * Loads and stores the small state records of an update. Each typed reader passes the bytes from
 * read_state_bytes to its parser and hands on the first error from either step. Reading and
 * writing share one size limit, so a record that can be written is never too long to read back.
 */
#include "app/update/update_state_files.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "app/files/atomic_write.hpp"
#include "app/update/update_record_codecs.hpp"

namespace tessaline::update {

Result<std::string> read_state_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return fail("cannot open {}: {}", path.string(), std::strerror(errno));
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error)
    return fail("cannot read {}: {}", path.string(), error.message());
  if (size > state_file_limit)
    return fail("update state exceeds limit");
  // One byte more than the limit, so growth after the size check shows: 131072 bytes still pass,
  // while a 131073rd is read and refused below.
  std::string bytes(state_file_limit + 1, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Reaching the end early sets the fail bit on every normal read, so only the bad bit counts as
  // an error.
  if (file.bad())
    return fail("cannot read {}", path.string());
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  if (bytes.size() > state_file_limit)
    return fail("update state grew beyond limit");
  return bytes;
}

Result<Job> read_job_file(const std::filesystem::path& path) { return parse_job(TRY(read_state_bytes(path))); }
Result<Journal> read_journal_file(const std::filesystem::path& path) {
  return parse_journal(TRY(read_state_bytes(path)));
}
Result<Ack> read_ack_file(const std::filesystem::path& path) { return parse_ack(TRY(read_state_bytes(path))); }
Result<PendingMarker> read_pending_marker_file(const std::filesystem::path& path) {
  return parse_pending_marker(TRY(read_state_bytes(path)));
}

Result<void> write_state_bytes(const std::filesystem::path& path, std::string_view bytes) {
  if (bytes.size() > state_file_limit)
    return fail("update state exceeds limit");
  TRY(files::write_file_atomic(path, bytes, files::AtomicWritePolicy::durable_file()));
  return {};
}

} // namespace tessaline::update
