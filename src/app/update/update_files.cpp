/*
 * Opens update files without following links and checks them by length and SHA-256.
 * verify_update_file builds on the other two and returns the same open file that was hashed, so
 * its caller can read what was checked rather than whatever the path names later.
 */
#include "app/update/update_files.hpp"

#include <vector>

#include "app/update/manifest_verification.hpp"
#include "support/crypto/sha256.hpp"
#include "support/hex.hpp"

namespace tessaline::update {

Result<UpdateFile> open_update_file(const std::filesystem::path& path) {
  const platform::PathEntry entry = TRY(platform::inspect_path(path));
  if (entry.kind == platform::ObjectKind::directory || entry.kind == platform::ObjectKind::link)
    return fail("update file is not a regular non-reparse file");
  UpdateFile file = TRY(platform::OpenedObject::open_no_follow(path));
  // The entry can be replaced between the look and the open, so the opened object is asked for its
  // kind as well.
  if (file.kind() == platform::ObjectKind::directory || file.kind() == platform::ObjectKind::link)
    return fail("update file changed during open");
  return file;
}

Result<UpdateFileDigest> hash_update_file(UpdateFile& file) {
  TRY_VOID(file.seek_to_start());
  crypto::Sha256Stream digest;
  std::vector<std::uint8_t> chunk(65536);
  std::uint64_t length = 0;
  for (;;) {
    const std::size_t count = TRY(file.read(chunk));
    if (count == 0)
      break;
    length += count;
    // Counted while reading, so a file that grows meanwhile is stopped too.
    if (length > max_expanded_payload_size)
      return fail("file exceeds update limit");
    // The last read may fill only part of the chunk; the rest still holds bytes of the read
    // before.
    digest.update(crypto::ByteView(chunk.data(), count));
  }
  TRY_VOID(file.seek_to_start());
  const auto sha256 = digest.finish();
  return UpdateFileDigest{length, hex_encode(sha256)};
}

Result<UpdateFile> verify_update_file(const std::filesystem::path& path, std::uint64_t expected_size,
                                      std::string_view expected_sha256) {
  UpdateFile file = TRY(open_update_file(path));
  // A wrong length is found here without reading the file. The length counted while hashing is
  // compared again below, in case the file changed in between.
  if (TRY(file.size()) != expected_size)
    return fail("update file length mismatch");
  const UpdateFileDigest digest = TRY(hash_update_file(file));
  if (digest.length != expected_size || digest.sha256 != expected_sha256)
    return fail("update file digest mismatch");
  return file;
}

} // namespace tessaline::update
