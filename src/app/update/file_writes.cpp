/*
 * Repeats partial writes, dropping what each call took, until nothing is left; empty input
 * succeeds without a write.
 */
#include "app/update/file_writes.hpp"

namespace tessaline::update {

Result<void> write_all_bytes(platform::WritableFile& file, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    auto written = file.write_some(bytes);
    if (!written)
      return fail(written.error().message);
    bytes = bytes.subspan(*written);
  }
  return {};
}

} // namespace tessaline::update
