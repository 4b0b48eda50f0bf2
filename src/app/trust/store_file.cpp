/*
 * Turns store data into a file protected for the user and back. Writing goes from data to JSON
 * text, to a protected blob, to an atomic durable write. Reading takes the same steps backwards
 * and marks a failure with the step it came from, which load_store uses to choose between giving
 * up and turning to the backup.
 */
#include "app/trust/store_file.hpp"

#include <system_error>

#include "app/files/atomic_write.hpp"
#include "app/trust/store_json.hpp"
#include "platform/file_replace.hpp"
#include "support/crypto/constant_time.hpp"

namespace tessaline::trust {
namespace {

// Wipes the plain JSON of a store, which holds every secret, on every way out.
struct PlainText {
  std::string text;
  ~PlainText() { crypto::secure_wipe({reinterpret_cast<std::uint8_t*>(text.data()), text.size()}); }
};

// Only a view: the text must outlive the returned span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::unexpected<StoreReadError> read_failure(StoreReadFailure kind, Error error) {
  return std::unexpected(StoreReadError{kind, std::move(error)});
}

} // namespace

Result<std::vector<std::uint8_t>> protect_for_user(platform::UserDataProtection& protection,
                                                   const protocol::StoreData& data) {
  PlainText plain;
  plain.text.reserve(128);
  plain.text = TRY(write_store_json(data));
  // The limit itself is refused: 4294967295 bytes pass, 4294967296 do not.
  if (plain.text.size() >= store_size_limit)
    return fail("trust store data is too large to protect (4 GiB or more)");
  return protection.protect(bytes_of(plain.text));
}

std::expected<protocol::StoreData, StoreReadError> read_store_file(platform::UserDataProtection& protection,
                                                                  const std::filesystem::path& path) {
  std::error_code size_error;
  const auto size = std::filesystem::file_size(path, size_error);
  // Checked first so that a huge file is not loaded into memory. A failed size query is ignored,
  // because the read below reports the problem itself.
  if (!size_error && size >= store_size_limit)
    return read_failure(StoreReadFailure::not_unprotected,
                        Error{"trust store file is too large to unprotect (4 GiB or more)"});
  auto blob = platform::read_whole_file(path);
  if (!blob)
    return read_failure(StoreReadFailure::unreadable, Error{blob.error().message});
  // Checked again on the bytes really read, as the size query may have failed or the file may have
  // grown since.
  if (blob->size() >= store_size_limit)
    return read_failure(StoreReadFailure::not_unprotected,
                        Error{"trust store file is too large to unprotect (4 GiB or more)"});
  auto opened = protection.unprotect(bytes_of(*blob));
  if (!opened)
    return read_failure(StoreReadFailure::not_unprotected, opened.error());
  PlainText plain{std::string(opened->begin(), opened->end())};
  // The parser works on the copy in `plain`, which wipes itself, so this first buffer can be wiped
  // right away, before a parse error could return.
  crypto::secure_wipe(*opened);
  auto data = read_store_json(plain.text);
  if (!data)
    return read_failure(StoreReadFailure::not_parsed, data.error());
  return std::move(*data);
}

Result<protocol::StoreData> unprotect_for_user(platform::UserDataProtection& protection,
                                               const std::filesystem::path& path) {
  auto data = read_store_file(protection, path);
  if (!data)
    return std::unexpected(std::move(data.error().error));
  return std::move(*data);
}

std::filesystem::path backup_path_of(const std::filesystem::path& path) {
  auto backup = path;
  backup += ".bak";
  return backup;
}

namespace {

Result<void> write_blob(const std::filesystem::path& target, const std::vector<std::uint8_t>& blob) {
  TRY(files::write_file_atomic(target, std::as_bytes(std::span(blob)), files::AtomicWritePolicy::durable_file()));
  return {};
}

} // namespace

// Leaves the backup untouched, unlike save_store: after a recovery the backup may be the only good
// copy until this write is done.
Result<void> write_store_file(platform::UserDataProtection& protection, const std::filesystem::path& target,
                              const protocol::StoreData& data) {
  return write_blob(target, TRY(protect_for_user(protection, data)));
}

Result<void> save_store(platform::UserDataProtection& protection, const std::filesystem::path& path,
                        const protocol::StoreData& old, const protocol::StoreData& next) {
  // Made from the state in memory, not copied from the file, so the backup does not depend on the
  // file being readable.
  const auto old_blob = TRY(protect_for_user(protection, old));
  const auto next_blob = TRY(protect_for_user(protection, next));
  // The backup is complete before the file is touched, so if the second write fails, the old state
  // can still be restored.
  TRY_VOID(write_blob(backup_path_of(path), old_blob));
  return write_blob(path, next_blob);
}

} // namespace tessaline::trust
