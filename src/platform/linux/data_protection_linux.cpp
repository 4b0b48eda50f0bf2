/*
 * Encrypts small secrets for the current user with a random key kept in a file in the data
 * directory. protect() loads that key, or creates it on first use, and seals the data under a
 * fresh nonce into a blob that carries its own header. unprotect() checks the header, loads the
 * same key and opens the blob, but never creates a key. The key is read from disk on each call and
 * held only in a KeyHolder.
 */
#include "platform/data_protection.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/data_directory.hpp"
#include "platform/file_replace.hpp"
#include "platform/linux/system_error.hpp"
#include "support/crypto/chacha20_poly1305.hpp"
#include "support/crypto/constant_time.hpp"
#include "support/crypto/random_source.hpp"
#include "support/hex.hpp"

namespace tessaline::platform {
namespace {

constexpr std::string_view key_file_name = "data-protection.key";
// Blob layout: magic and version, a fresh nonce, then the ciphertext with its tag.
constexpr std::string_view blob_magic = "TDP1";
// The nonce starts at offset 4, right after the magic, and the ciphertext at header_size.
constexpr std::size_t header_size = blob_magic.size() + crypto::chacha20_poly1305_nonce_size;
// One text for a bad header, an absent key and a failed tag check.
constexpr std::string_view refused_blob = "protected data is damaged or was protected for another user";

using Key = std::array<std::uint8_t, crypto::chacha20_poly1305_key_size>;

// Wipes the key on every way out.
struct KeyHolder {
  Key key{};
  ~KeyHolder() { crypto::secure_wipe(key); }
};

// The uid goes into every blob's associated data, so a key file copied into another account opens nothing there.
std::string associated_data() { return fmt::format("{}uid={}", blob_magic, static_cast<unsigned long>(::getuid())); }

Result<std::filesystem::path> key_path() {
  auto folder = data_directory();
  if (!folder)
    return fail("data protection is unavailable: no data directory");
  return *folder / key_file_name;
}

// Accepts only a file of exactly the key's size; otherwise `key` is left unchanged.
Result<void> read_key(const std::filesystem::path& path, Key& key) {
  auto bytes = read_whole_file(path);
  if (!bytes)
    return fail("data protection key {} is unreadable: {}", path.string(), bytes.error().message);
  const bool right_size = bytes->size() == key.size();
  if (right_size)
    std::copy(bytes->begin(), bytes->end(), key.begin());
  // Done before either return, because freeing the buffer would leave the key's bytes in memory.
  crypto::secure_wipe({reinterpret_cast<std::uint8_t*>(bytes->data()), bytes->size()});
  if (!right_size)
    return fail("data protection key {} is damaged", path.string());
  return {};
}

// write_some may take only part of the bytes, so the rest is offered again until none are left.
FileResult<void> write_all(WritableFile& file, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    auto taken = file.write_some(bytes);
    if (!taken)
      return std::unexpected(taken.error());
    bytes = bytes.subspan(*taken);
  }
  return {};
}

// A new key appears under its name whole or not at all: it is written to a private temporary file and linked
// into place, which fails when another process made the key first (then that key is used).
Result<void> create_key(const std::filesystem::path& path, crypto::RandomSource& random, Key& key) {
  if (auto folders = create_folders(path.parent_path()); !folders)
    return fail("data protection key {} cannot be created: {}", path.string(), folders.error().message);
  KeyHolder fresh;
  TRY_VOID(random.fill(fresh.key));
  std::array<std::uint8_t, 8> tag{};
  TRY_VOID(random.fill(tag));
  // In the same folder because a hard link cannot cross file systems; the process id and random
  // tag keep makers running at the same time off each other's file.
  const auto temporary =
      path.parent_path() / fmt::format(".{}.{}.{}.tmp", key_file_name, current_process_id(), hex_encode(tag));
  auto written = [&]() -> FileResult<void> {
    auto file = create_new_file(temporary);
    if (!file)
      return std::unexpected(file.error());
    if (auto all = write_all(*file, std::as_bytes(std::span(fresh.key))); !all)
      return all;
    // Flushed before the link is made, so the final name does not lead to a key that is not yet on
    // disk.
    if (auto flushed = file->flush_to_disk(); !flushed)
      return flushed;
    return file->close();
  }();
  if (!written) {
    (void)remove_file(temporary);
    return fail("data protection key {} cannot be created: {}", path.string(), written.error().message);
  }
  // link refuses an existing name, whereas rename would replace the other process's key and leave
  // the blobs sealed with it unopenable.
  const int linked = ::link(temporary.c_str(), path.c_str());
  // Saved at once, as removing the temporary file may change errno.
  const int link_error = errno;
  (void)remove_file(temporary);
  if (linked == 0) {
    key = fresh.key;
    return {};
  }
  // Another process won the race. Its key is read and the fresh one dropped, so both go on with
  // the same key.
  if (link_error == EEXIST)
    return read_key(path, key);
  return fail("data protection key {} cannot be created: {}", path.string(), linux_os::system_message(link_error));
}

class KeyFileProtection final : public UserDataProtection {
public:
  explicit KeyFileProtection(crypto::RandomSource& random) : random_(random) {}

  Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override {
    const auto path = TRY(key_path());
    KeyHolder holder;
    auto loaded = read_key(path, holder.key);
    if (!loaded) {
      std::error_code ignored;
      // A key is made only where nothing has the name. One that is present but unreadable or
      // damaged is an error, since replacing it would give up every earlier blob. symlink_status
      // does not follow links, so a dangling link counts as present.
      if (std::filesystem::exists(std::filesystem::symlink_status(path, ignored)))
        return std::unexpected(loaded.error());
      TRY_VOID(create_key(path, random_, holder.key));
    }
    // Drawn anew for each blob: using a nonce twice with one key would reveal how the two
    // plaintexts relate.
    std::array<std::uint8_t, crypto::chacha20_poly1305_nonce_size> nonce{};
    TRY_VOID(random_.fill(nonce));
    const auto aad = associated_data();
    auto sealed = TRY(crypto::chacha20_poly1305_seal(holder.key, nonce, crypto::as_bytes(aad), plain));
    // Four bytes of magic, the nonce, then the sealed bytes, which already include the tag.
    std::vector<std::uint8_t> blob(header_size + sealed.size());
    std::transform(blob_magic.begin(), blob_magic.end(), blob.begin(), [](char c) { return std::uint8_t(c); });
    std::copy(nonce.begin(), nonce.end(), blob.begin() + blob_magic.size());
    std::copy(sealed.begin(), sealed.end(), blob.begin() + header_size);
    return blob;
  }

  Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) override {
    // The size is checked first, so the comparison and the subspans below stay within the blob.
    if (blob.size() < header_size + crypto::chacha20_poly1305_tag_size ||
        !std::equal(blob_magic.begin(), blob_magic.end(), blob.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
      return fail(std::string(refused_blob));
    const auto path = TRY(key_path());
    std::error_code missing;
    // A key made now could not open a blob sealed earlier, so an absent one means refusal.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, missing)))
      return fail(std::string(refused_blob));
    KeyHolder holder;
    TRY_VOID(read_key(path, holder.key));
    const auto nonce = blob.subspan(blob_magic.size()).first<crypto::chacha20_poly1305_nonce_size>();
    const auto aad = associated_data();
    // Needs the same associated data as protect(); another uid or a single changed byte fails the
    // tag check.
    auto plain = crypto::chacha20_poly1305_open(holder.key, nonce, crypto::as_bytes(aad), blob.subspan(header_size));
    if (!plain)
      return fail(std::string(refused_blob));
    return std::move(*plain);
  }

private:
  // Held by reference, so the source must outlive this object.
  crypto::RandomSource& random_;
};

} // namespace

std::unique_ptr<UserDataProtection> current_user_data_protection() {
  return current_user_data_protection(crypto::system_random());
}

std::unique_ptr<UserDataProtection> current_user_data_protection(crypto::RandomSource& random) {
  return std::make_unique<KeyFileProtection>(random);
}

} // namespace tessaline::platform
