#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tessaline::platform {

// The two hives this system reads and writes.
enum class RegistryRoot { current_user, local_machine };

// Windows' code for a value or key that does not exist (ERROR_FILE_NOT_FOUND).
inline constexpr unsigned registry_not_found = 2;

struct RegistryError {
  unsigned code = 0; // the system error code; registry_not_found when the value is missing
  std::string message;
  bool operator==(const RegistryError&) const = default;
};

template <typename T> using RegistryResult = std::expected<T, RegistryError>;

// A value of type REG_SZ under `key` (backslashes between its parts, as Windows writes keys): its text up to the
// first NUL. A missing value gives registry_not_found; a value of another type, or one whose text is not valid
// Unicode, gives another error.
RegistryResult<std::string> read_registry_text(RegistryRoot root, std::string_view key, std::string_view name);

// Writes `text` as a REG_SZ value, creating the key when it is missing and replacing a value of any type.
RegistryResult<void> write_registry_text(RegistryRoot root, std::string_view key, std::string_view name,
                                         std::string_view text);

// Deletes a value of any type; a missing value gives registry_not_found.
RegistryResult<void> delete_registry_value(RegistryRoot root, std::string_view key, std::string_view name);

// Keys the system itself keeps, named once for every reader and writer.
inline constexpr std::string_view run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view uninstall_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr std::string_view current_version_key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

} // namespace tessaline::platform
