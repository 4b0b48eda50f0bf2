/*
 * Keeps registry text values as files below one folder, so that reading, writing and deleting a
 * value become file operations. Each of the three public functions first turns root, key and name
 * into a file path, a step that refuses parts which would lead out of the folder. It then works on
 * that file and on its typed siblings. Failures leave as registry errors, with a missing file or
 * folder folded into the not-found code. No state is kept between calls: the folder is looked up
 * in the environment each time.
 */
#include "platform/registry.hpp"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/linux/system_error.hpp"
#include "support/utf8.hpp"

// The registry lives in a folder: HKCU/ and HKLM/ hold one folder per key part, a REG_SZ value is a file named
// after the value holding its UTF-8 text, and a value of another type is a file "<value>.<type name>".
namespace tessaline::platform {
namespace {

namespace fs = std::filesystem;

constexpr unsigned unsupported_type = 1630; // ERROR_UNSUPPORTED_TYPE
constexpr unsigned invalid_data = 13;       // ERROR_INVALID_DATA
constexpr unsigned bad_name = 123;          // ERROR_INVALID_NAME
constexpr std::array other_types = {"REG_NONE",  "REG_BINARY",   "REG_DWORD",
                                    "REG_QWORD", "REG_MULTI_SZ", "REG_EXPAND_SZ"};

std::unexpected<RegistryError> registry_failure(unsigned code, std::string message) {
  return std::unexpected(RegistryError{code, std::move(message)});
}

std::unexpected<RegistryError> not_found() {
  return registry_failure(registry_not_found, "The system cannot find the file specified. (os error 2)");
}

// ENOENT is a missing file or folder, ENOTDIR a file where a key folder should be; both mean that
// the value is not there. Any other errno keeps its own number as the code.
std::unexpected<RegistryError> from_errno(const std::error_code& error) {
  if (error.value() == ENOENT || error.value() == ENOTDIR)
    return not_found();
  return registry_failure(static_cast<unsigned>(error.value()), linux_os::system_message(error.value()));
}

// An empty variable counts as unset, so the lookup goes on to the next one.
std::optional<fs::path> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0')
    return std::nullopt;
  return fs::path(value);
}

// The first variable set wins. TESSALINE_REGISTRY names the folder itself, the other two get a
// subfolder appended. With none set, value_file reports a bad name.
std::optional<fs::path> registry_folder() {
  if (auto folder = variable("TESSALINE_REGISTRY"))
    return folder;
  if (auto config = variable("XDG_CONFIG_HOME"))
    return *config / "tessaline" / "registry";
  if (auto home = variable("HOME"))
    return *home / ".config" / "tessaline" / "registry";
  return std::nullopt;
}

// A part becomes exactly one path component: a slash or a dot name would reach another folder, and
// a NUL would cut the name short in system calls.
bool plain_part(std::string_view part) {
  return !part.empty() && part != "." && part != ".." && part.find('/') == std::string_view::npos &&
         part.find('\0') == std::string_view::npos;
}

// The folder of a key, or nothing for a name the stand-in cannot hold.
std::optional<fs::path> key_folder(RegistryRoot root, std::string_view key) {
  auto folder = registry_folder();
  if (!folder)
    return std::nullopt;
  fs::path path = *folder / (root == RegistryRoot::current_user ? "HKCU" : "HKLM");
  // Software\App under the current user ends as HKCU/Software/App. An empty key is the root's own
  // folder. A doubled backslash gives an empty part and is refused, while a single trailing one
  // just ends the loop.
  while (!key.empty()) {
    const auto end = key.find('\\');
    const auto part = key.substr(0, end);
    if (!plain_part(part))
      return std::nullopt;
    path /= std::string(part);
    key = end == std::string_view::npos ? std::string_view{} : key.substr(end + 1);
  }
  return path;
}

RegistryResult<fs::path> value_file(RegistryRoot root, std::string_view key, std::string_view name) {
  if (!plain_part(name))
    return registry_failure(bad_name, "The filename, directory name, or volume label syntax is incorrect.");
  auto folder = key_folder(root, key);
  if (!folder)
    return registry_failure(bad_name, "The filename, directory name, or volume label syntax is incorrect.");
  return *folder / std::string(name);
}

// Links are not followed, so a dangling link still counts as an existing value.
bool value_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

fs::path typed_file(const fs::path& file, std::string_view type) {
  return fs::path(file.string() + "." + std::string(type));
}

} // namespace

RegistryResult<std::string> read_registry_text(RegistryRoot root, std::string_view key, std::string_view name) {
  const fs::path file = TRY(value_file(root, key, name));
  std::error_code error;
  const auto status = fs::status(file, error);
  // The typed siblings are looked at only when there is no plain file, so the text wins if both
  // exist.
  if (error || !fs::is_regular_file(status)) {
    for (const char* type : other_types)
      if (value_exists(typed_file(file, type)))
        return registry_failure(unsupported_type, "Data of this type is not supported.");
    return error ? from_errno(error) : not_found();
  }
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return from_errno(std::error_code(errno, std::generic_category()));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    return registry_failure(invalid_data, "The data is invalid.");
  if (const auto nul = text.find('\0'); nul != std::string::npos)
    text.resize(nul);
  // UTF-8 that no UTF-16 text converts to stands for the unpaired surrogates Windows can store.
  if (!is_valid_utf8(text))
    return registry_failure(invalid_data, "No mapping for the Unicode character exists in the target multi-byte "
                                          "code page. (os error 1113)");
  return text;
}

RegistryResult<void> write_registry_text(RegistryRoot root, std::string_view key, std::string_view name,
                                         std::string_view text) {
  const fs::path file = TRY(value_file(root, key, name));
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error)
    return from_errno(error);
  // A whole value or none: the text goes into a file beside it that replaces the value in one move.
  const fs::path temporary = file.parent_path() / fmt::format(".{}.{}.tmp", name, ::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a full disk shows in the stream's state before the rename can
    // replace the old value.
    out.close();
    if (!out) {
      fs::remove(temporary, error);
      return registry_failure(invalid_data, fmt::format("could not write {}", temporary.string()));
    }
  }
  fs::rename(temporary, file, error);
  if (error) {
    // Built before the clean-up, which has an error variable of its own, so that the rename's
    // error is the one reported.
    const auto failure = from_errno(error);
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return failure;
  }
  // The value is text from now on, so files of its former types go. Errors are dropped: a read
  // tries the plain file first and a leftover does not hide the new text.
  for (const char* type : other_types)
    fs::remove(typed_file(file, type), error);
  return {};
}

RegistryResult<void> delete_registry_value(RegistryRoot root, std::string_view key, std::string_view name) {
  const fs::path file = TRY(value_file(root, key, name));
  bool removed = false;
  std::error_code error;
  // A missing file makes remove return false without an error, so absence is only decided after
  // the typed files were tried too.
  if (fs::remove(file, error))
    removed = true;
  else if (error && error.value() != ENOENT && error.value() != ENOTDIR)
    return from_errno(error);
  for (const char* type : other_types) {
    if (fs::remove(typed_file(file, type), error))
      removed = true;
    else if (error && error.value() != ENOENT && error.value() != ENOTDIR)
      return from_errno(error);
  }
  if (!removed)
    return not_found();
  return {};
}

} // namespace tessaline::platform
