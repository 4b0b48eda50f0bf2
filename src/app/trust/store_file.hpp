#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "platform/data_protection.hpp"
#include "support/result.hpp"
#include "transport/protocol/trust_records.hpp"

namespace tessaline::trust {

// Neither the text of a store nor its file may reach 4 GiB; both are refused before the protection call.
inline constexpr std::uint64_t store_size_limit = std::uint64_t{4} << 30;

// The store's compact JSON protected for the current user: the whole content of a store file.
Result<std::vector<std::uint8_t>> protect_for_user(platform::UserDataProtection& protection,
                                                   const protocol::StoreData& data);

// Why a store file could not be read. Only a file that is there and was read can be judged damaged; a read that
// failed says nothing about the content.
enum class StoreReadFailure { unreadable, not_unprotected, not_parsed };
struct StoreReadError {
  StoreReadFailure kind = StoreReadFailure::unreadable;
  Error error;
};

std::expected<protocol::StoreData, StoreReadError> read_store_file(platform::UserDataProtection& protection,
                                                                  const std::filesystem::path& path);
// The same with the error's text alone.
Result<protocol::StoreData> unprotect_for_user(platform::UserDataProtection& protection,
                                               const std::filesystem::path& path);

// `path` with ".bak" appended to its name.
std::filesystem::path backup_path_of(const std::filesystem::path& path);

// Writes `old` to the backup and then `next` to the file, both durably; both are protected before anything is
// written. A failed backup write leaves the file alone.
Result<void> save_store(platform::UserDataProtection& protection, const std::filesystem::path& path,
                        const protocol::StoreData& old, const protocol::StoreData& next);

// Writes one protected state to `target` durably.
Result<void> write_store_file(platform::UserDataProtection& protection, const std::filesystem::path& target,
                              const protocol::StoreData& data);

} // namespace tessaline::trust
